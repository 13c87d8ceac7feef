"""The schema generator: reads the schema data of model/schema/, checks it and resolves it."""
