#!/usr/bin/env python3
"""Facts that the committed schema data must keep, each known apart from the data itself: the
wire order of the protocol's request families, the protocol's numbering gaps, the enumerations
whose ordinals are awkward. A slip in a data file (a wrong id, a lost value, a member in the
wrong class) shows here."""

from __future__ import annotations

import glob
import os
import sys

sys.dont_write_bytecode = True  # no caches in the source tree
import unittest

GENERATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SCHEMA = os.path.join(GENERATOR, "..", "schema")
sys.path.insert(0, GENERATOR)

from schemagen.diagnostics import Diagnostics  # noqa: E402
from schemagen.reader import read_file  # noqa: E402
from schemagen.resolve import resolve  # noqa: E402


def load():
    diagnostics = Diagnostics()
    paths = sorted(glob.glob(os.path.join(SCHEMA, "*.schema")))
    files = [read_file(p, open(p, encoding="utf-8").read(), diagnostics) for p in paths]
    schema = resolve(files, diagnostics)
    if diagnostics:
        raise AssertionError("\n".join(str(d) for d in diagnostics.sorted(paths)))
    return {m.name: m for m in schema.modules}


MODULES = load()


def classes(module: str):
    return {c.name: c for c in MODULES[module].classes}


def enums(module: str):
    return {e.name: e for e in MODULES[module].enums}


class ProtocolTest(unittest.TestCase):
    def test_each_request_family_carries_its_members_in_wire_order(self):
        protocol = classes("olvest_protocol")
        cases = {
            "sync_double_value_change_request": "object_id 29, property_id 82, value 71",
            "enum_value_change_request": "object_id 29, property_id 82, enum_value_id 56",
            "sync_enum_value_change_request": "object_id 29, property_id 82, enum_value_id 56",
            "sync_set_pointer_value_to_null_change_request": "object_id 29, property_id 82",
            "set_pointer_value_to_object_change_request": "object_id 29, property_id 82, to_object_id 74",
            "set_pointer_value_from_data_change_request": "object_id 29, property_id 82, object_data 55",
            "set_pointer_value_from_JSON_data_change_request": "object_id 29, property_id 82, object_data 55",
            "release_item_for_move_change_request": "object_id 29, property_id 82",
            "insert_item_from_data_change_request": "object_id 29, relationship_id 83, insert_index 73, object_data 48",
            "insert_item_from_JSON_data_change_request": "object_id 29, relationship_id 83, insert_index 73, "
            "object_data 72",
            "insert_item_with_id_change_request": "object_id 29, relationship_id 83, insert_index 73, "
            "object_id_to_insert 36",
            "delete_item_change_request": "object_id 29, relationship_id 83, index_to_remove 30",
            "remove_all_items_change_request": "object_id 29, relationship_id 83",
            "sync_invoke_operation_request": "object_id 29, operation_id 81, arguments 37",
            "composite_request": "requests 78",
            "list_protocol_value": "values 49",
            "login_response": "document_data 24, actual_user_name 25, user_id 26, client_id_bit_count 85, "
            "users 27, request_queue_capacity_semaphore_name 101",
        }
        for name, members in cases.items():
            with self.subTest(name):
                expected = [("managed_object_ID", 14)] + [(n, int(i)) for n, i in map(str.split, members.split(", "))]
                self.assertEqual([(m.name, m.id) for m in protocol[name].all_members()], expected)

    def test_object_data_is_bytes_in_one_pointer_request_and_text_in_the_other(self):
        protocol = classes("olvest_protocol")
        data = protocol["set_pointer_value_from_data_change_request"].members[0]
        json = protocol["set_pointer_value_from_JSON_data_change_request"].members[0]
        self.assertEqual((data.kind, data.element_kind), ("array", "byte"))
        self.assertEqual(json.kind, "string")

    def test_class_ids_leave_the_known_gaps(self):
        ids = {c.id for c in MODULES["olvest_protocol"].classes}
        gaps = {45, 46, 60, 65, 71, 74, 99, 104, 105, *range(110, 118)}
        self.assertEqual(set(range(16, 120)) - ids, gaps)

    def test_abstract_classes_and_default_instances(self):
        protocol = classes("olvest_protocol")
        abstract = {n for n, c in protocol.items() if c.abstract}
        self.assertEqual(
            abstract,
            {"protocol_value", "request", "client_side_request", "server_side_request", "object_change_request",
             "property_value_change_request", "attribute_value_change_request", "set_pointer_value_change_request",
             "one_to_many_relationship_change_request", "insert_item_change_request"},
        )
        defaults = {n for n, c in protocol.items() if c.default_instance}
        self.assertEqual(
            defaults,
            {"null_protocol_value", "void_protocol_value", "list_protocol_value", "error_value", "composite_request"},
        )

    def test_relationships_point_at_their_element_classes(self):
        protocol = classes("olvest_protocol")
        cases = [
            ("composite_request", "requests", "one_to_many", "object", "request"),
            ("invoke_operation_request", "arguments", "one_to_many", "protocol_value", "argument"),
            ("list_protocol_value", "values", "one_to_many", "protocol_value", "value"),
            ("login_response", "users", "one_to_many", "user_info", "user"),
            ("user_added_event", "user_info", "one_to_one", "user_info", "user_info"),
        ]
        for cls, name, kind, target, element in cases:
            with self.subTest(cls):
                member = next(m for m in protocol[cls].members if m.name == name)
                self.assertEqual((member.kind, member.target.name, member.element), (kind, target, element))
                self.assertEqual(member.rel, "strong" if kind == "one_to_one" else "shared")

    def test_byte_and_int16_values_are_narrowed_int32_members(self):
        protocol = classes("olvest_protocol")
        for cls, bounds, storage in [
            ("byte_protocol_value", (-128, 127), "int8"),
            ("int16_protocol_value", (-32768, 32767), "int16"),
            ("int32_protocol_value", (-(2**31), 2**31 - 1), "int32"),
        ]:
            with self.subTest(cls):
                value = protocol[cls].members[0]
                found = (value.kind, value.minimum, value.maximum, value.storage)
                self.assertEqual(found, ("int32", *bounds, storage))


class EnumerationTest(unittest.TestCase):
    def test_enumeration_and_value_counts_per_module(self):
        for module, (count, values) in {
            "kavel_core": (64, 292),
            "kavel_common_atoms": (21, 96),
            "kavel_preferences": (12, 36),
            "kavel_engine_configuration": (0, 0),
        }.items():
            with self.subTest(module):
                found = MODULES[module].enums
                self.assertEqual((len(found), sum(len(e.values) for e in found)), (count, values))

    def test_ordinals_with_gaps_signs_and_their_own_order(self):
        cases = [
            ("kavel_core", "timeline_grid", [-1, 0, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96]),
            ("kavel_core", "quantize_grid", [2, 4, 8, 16, 32, 64, 128, 256]),
            ("kavel_core", "quantize_grid_subdivision", [1, 3, 5, 7]),
            ("kavel_core", "clip_automation_selector", [1, 2, 3]),
            ("kavel_core", "bool_value_change", [0, 1, 3]),
            ("kavel_core", "timeline_edit_tool", [0, 2, 3, 4, 5]),
            ("kavel_core", "warp_mode", [0, 1, 3, 2]),
            ("kavel_core", "audio_note_expression", [0, 1, 2, 4, 5, 3]),
            ("kavel_core", "launch_mode", [0]),
            ("kavel_common_atoms", "svf_filter_type", [13, 0, 8, 1, 11, 2, 12, 3, 4, 5, 6, 7]),
        ]
        for module, name, ordinals in cases:
            with self.subTest(name):
                self.assertEqual([v.ordinal for v in enums(module)[name].values], ordinals)

    def test_names_keep_their_case(self):
        cases = [
            ("kavel_core", "oversampling", ["OS1X", "OS2X", "OS4X", "OS8X", "OS16X"]),
            ("kavel_common_atoms", "svf_filter_resonance_mode", ["Q", "R2"]),
        ]
        for module, name, values in cases:
            with self.subTest(name):
                self.assertEqual([v.name for v in enums(module)[name].values], values)

    def test_ids_are_unique_across_the_engine_model_and_lie_in_range(self):
        engine = [e for m in MODULES.values() if m.model == "engine" for e in m.enums]
        ids = [e.id for e in engine]
        self.assertEqual(len(ids), len(set(ids)))
        self.assertEqual((min(ids), max(ids)), (914, 1732))
        self.assertEqual(enums("kavel_core")["accent_rate"].id, 947)

    def test_module_table_slots(self):
        slots = {name: m.slot for name, m in MODULES.items()}
        self.assertEqual(
            slots,
            {
                "kavel_common_atoms": 1,
                "kavel_core": 2,
                "kavel_engine_configuration": 3,
                "kavel_preferences": 4,
                "olvest_protocol": 6,
            },
        )


class CoreRegistryTest(unittest.TestCase):
    def test_class_counts(self):
        core = MODULES["kavel_core"].classes
        found = (
            len(core),
            sum(c.abstract for c in core),
            sum(not c.abstract for c in core),
            sum(c.superclass.name == "object" for c in core),
        )
        self.assertEqual(found, (397, 122, 275, 55))

    def test_registration_order_ends_and_id_range(self):
        core = MODULES["kavel_core"]
        names = [c.name for c in core.classes]
        self.assertEqual(names[:3], ["numeric_value_atom", "track_group", "engine_object"])
        self.assertEqual(names[-3:], ["clip_content_timeline", "tempo_value_type",
                                      "device_chain_note_source_in_document_preset"])
        self.assertEqual(core.enums[0].name, "timeline_selection_mode")
        by_id = {c.id: c.name for c in core.classes}
        self.assertEqual((min(by_id), by_id[min(by_id)]), (16, "track_audio_destination"))
        self.assertEqual((max(by_id), by_id[max(by_id)]), (1876, "plugin_states_save_helper"))
        self.assertEqual(by_id[144], "track")

    def test_every_chain_ends_at_the_framework_root_and_no_class_derives_from_unique_object(self):
        for cls in MODULES["kavel_core"].classes:
            with self.subTest(cls.name):
                chain = [c.name for c in cls.chain()]
                self.assertEqual(chain[0], "object")
                self.assertNotIn("unique_object", chain)

    def test_the_component_bases(self):
        core = classes("kavel_core")
        cases = [
            ("atom", "component_with_channel_count", True),
            ("analysis_atom", "component_with_channel_count", True),
            ("control_atom", "atom", True),
            ("module", "component", True),
            ("engine_shared_memory_helper", "engine_analysis_helper", False),
            ("assigned_controller", "object", False),
        ]
        for name, superclass, abstract in cases:
            with self.subTest(name):
                self.assertEqual((core[name].superclass.name, core[name].abstract), (superclass, abstract))


def member_list(module: str, name: str) -> list[str]:
    return [m.name for m in classes(module)[name].all_members()]


class CoreBaseClassMembersTest(unittest.TestCase):
    ATOM = ["managed_object_ID", "in_ports", "out_ports", "channel_count", "oversampling"]
    VALUE_ATOM = [
        "value_type", "is_manual_override", "has_automation", "has_track_automation", "is_playing_clip_automation",
        "is_playing_relative_clip_automation", "automation_playback_time_alignment_delay", "modulation_mappings",
        "engine_shared_memory_helper", "notify_engine_started_adjusting", "notify_engine_finished_adjusting",
        "ask_engine_to_restore_automation_control",
    ]

    def test_member_lists_in_wire_order(self):
        cases = {
            "module": ["managed_object_ID", "in_ports", "out_ports"],
            "atom": self.ATOM,
            "shared_resource_atom": self.ATOM,
            "per_user_engine_settings": ["managed_object_ID", "in_ports", "out_ports", "user_name",
                                         "file_preview_players"],
            "oscilloscope_atom": ["managed_object_ID", "in_ports", "out_ports", "channel_count",
                                  "engine_analysis_helper", "absolute_delay_relative_to_input", "is_frozen",
                                  "a_domain", "b_domain"],
            "indexed_value_atom": self.ATOM + self.VALUE_ATOM + ["value", "set_value_from_automation_playback"],
            "special_decimal_value_atom": self.ATOM + self.VALUE_ATOM + ["value",
                                                                          "set_value_from_automation_playback"],
            "midi_passthrough_value_atom": self.ATOM + self.VALUE_ATOM + ["midi_value_type", "type_parameter"],
            "logged_in_user": ["managed_object_ID", "user_name", "user_id", "machine_id", "machine_name",
                               "machine_ip", "port"],
        }
        for name, members in cases.items():
            with self.subTest(name):
                self.assertEqual(member_list("kavel_core", name), members)

    def test_redeclared_targets_narrow_in_place(self):
        cases = [
            ("indexed_value_atom", "value_type", "indexed_value_type", 0),
            ("special_indexed_value_atom", "value_type", "indexed_value_type", 1),
            ("special_boolean_value_atom", "value_type", "boolean_value_type", 1),
            ("midi_passthrough_value_atom", "value_type", "decimal_value_type", 0),
            ("note_led_atom", "engine_analysis_helper", "engine_shared_memory_helper", 1),
        ]
        for name, member, target, flags in cases:
            with self.subTest(name):
                found = next(m for m in classes("kavel_core")[name].all_members() if m.name == member)
                self.assertEqual((found.target.name, found.flags), (target, flags))

    def test_settings_that_differ_from_the_pattern(self):
        core = classes("kavel_core")

        def member(cls, name):
            return next(m for m in core[cls].all_members() if m.name == name)

        self.assertFalse(member("trigger_atom", "trigger_toggle").reducible)
        self.assertTrue(member("value_atom", "is_manual_override").reducible)
        self.assertEqual(member("value_atom", "modulation_mappings").rel, "weak")
        self.assertEqual(member("bounce_options", "bounce_point").default, "pre_fader")
        value_count = member("int_observer_atom", "value_count")
        self.assertEqual((value_count.default, value_count.minimum, value_count.maximum, value_count.storage),
                         (16, 2, 64, "int8"))
        self.assertEqual(member("engine_shared_memory_helper", "offset_into_shared_memory").default, -1)
        self.assertEqual(member("cyclic_buffer_analysis_component", "buffer_size").access, "fixed")
        self.assertEqual(member("cyclic_buffer_analysis_component", "buffer_type").access, "engine_only")
        playback = member("boolean_value_atom", "set_value_from_automation_playback")
        self.assertEqual((playback.direction, playback.reducible, [p.kind for p in playback.params]),
                         ("to_application", True, ["bool"]))
        self.assertEqual(member("value_atom", "notify_engine_started_adjusting").direction, "from_application")


class CoreRoutingTimelinesAndTracksTest(unittest.TestCase):
    COMPONENT = ["managed_object_ID", "in_ports", "out_ports"]
    CHANNEL = COMPONENT + ["should_use_parent_color", "active", "compensation_latency_in_samples", "track_id"]

    def member(self, cls, name):
        return next(m for m in classes("kavel_core")[cls].all_members() if m.name == name)

    def test_member_lists_in_wire_order(self):
        cases = {
            "engine_hardware_audio_destination": ["managed_object_ID", "name", "sources", "audio_bus_type",
                                                  "channel_routing", "should_be_used_for_cue_and_preview"],
            "destination_selector": ["managed_object_ID", "engine_destination", "audio_source_to_pull",
                                     "note_source_to_pull", "selected_destination_has_midi_channel",
                                     "midi_channel"],
            "audio_out_routing_component": self.COMPONENT + ["destination", "source_to_pull"],
            "track_group": self.CHANNEL + ["owned_main_tracks", "owned_effect_tracks", "master_track", "tracks",
                                           "master_arrangement", "is_instrument_note_editor_layer",
                                           "is_audio_note_editor_layer"],
            "clip_automation_timeline": ["managed_object_ID", "time_format", "value_atom",
                                         "automation_event_timeline", "is_enabled", "free_run",
                                         "cue_marker_timeline", "effective_cue_marker_timeline"],
            "clip_cue_marker_timeline": ["managed_object_ID", "time_format", "events", "engine_shared_memory_helper",
                                         "is_loop_enabled", "loop_region", "start_marker", "stop_marker"],
            "instrument_note_clip_content_timeline": ["managed_object_ID", "time_format", "cue_marker_timeline",
                                                      "absolute_automation_timelines",
                                                      "additive_automation_timelines",
                                                      "multiplicative_automation_timelines", "shuffle", "accent",
                                                      "note_timeline"],
            "note_editor_track_group_layer": ["managed_object_ID", "is_locked", "track_or_track_group",
                                              "track_layers", "is_expanded"],
            "sample_reference": ["managed_object_ID", "name", "file_reference", "local_playback_path",
                                 "is_being_prepared_for_playback", "playback_error_message"],
            "time_range": ["managed_object_ID", "start", "duration"],
            "direct_document_object_reference": ["managed_object_ID", "referenced_object"],
        }
        for name, members in cases.items():
            with self.subTest(name):
                self.assertEqual(member_list("kavel_core", name), members)

    def test_track_writes_its_chain_then_34_properties(self):
        track = classes("kavel_core")["track"].all_members()
        properties = [m.name for m in track if m.kind != "operation"]
        self.assertEqual(properties[:8], self.CHANNEL + ["track_type"])
        self.assertEqual((len(properties), properties[-1]), (len(self.CHANNEL) + 34, "source_vu_meter"))
        operations = [(m.name, m.id, m.direction) for m in track if m.kind == "operation"]
        self.assertEqual(operations[0], ("launched_on_engine", 365, "to_application"))
        self.assertEqual(operations[-1], ("about_to_remove_launcher_clip", 4819, "from_application"))
        messages = [(name, self.member("track", name).engine_message) for name in ("arm", "monitor", "auto_monitor")]
        self.assertEqual(messages, [("arm", 0x400000F2), ("monitor", 726), ("auto_monitor", 727)])

    def test_redeclared_targets_narrow_in_place(self):
        cases = [
            ("audio_out_routing_component", "source_to_pull", "selectable_audio_source", 4),
            ("midi_out_routing_component", "source_to_pull", "selectable_note_source", 4),
            ("device_note_source", "engine_source", "engine_device_note_source", 3),
            ("shared_onset_timelines", "timelines", "onset_event_timeline", 1),
            ("tempo_automation_event_timeline", "events", "tempo_value_event", 2),
            ("note_or_clip_event_timeline", "events", "enduring_event", 2),
            ("arrangement_cue_marker_timeline", "events", "titled_cue_marker", 2),
            ("arrangement_timeline", "cue_marker_timeline", "arrangement_cue_marker_timeline", 2),
            ("audio_note_clip_content_timeline", "note_timeline", "audio_note_event_timeline", 8),
            ("note_editor_track_layer", "track_or_track_group", "track", 2),
            ("integer_value", "value_type", "integer_value_type", 1),
        ]
        for cls, name, target, position in cases:
            with self.subTest(cls):
                members = classes("kavel_core")[cls].all_members()
                self.assertEqual([m.name for m in members].count(name), 1)
                found = members[position]
                self.assertEqual((found.name, found.target.name, found.declaring_class.name != cls),
                                 (name, target, True))

    def test_track_recorder_reports_through_47_operations(self):
        recorder = classes("kavel_core")["track_recorder"]
        operations = [m for m in recorder.members if m.kind == "operation"]
        self.assertEqual((len(recorder.members), len(operations)), (48, 47))
        self.assertEqual({m.direction for m in operations}, {"to_application"})
        self.assertEqual([m.name for m in operations if m.reducible], ["extend_recording_clip"])
        flushed = {m.name: m.send_first.name for m in operations if m.send_first}
        self.assertEqual(flushed, {"stop_recording_instrument_clip": "extend_recording_clip",
                                   "stop_recording_audio_clip": "extend_recording_clip"})
        note = self.member("track_recorder", "start_instrument_note")
        self.assertEqual([(p.name, p.kind) for p in note.params],
                         [("mode", "enum"), ("beat_time", "double"), ("note_id", "int32"), ("key", "int32"),
                          ("velocity", "float")])

    def test_document_handshake(self):
        document = [m for m in classes("kavel_core")["kavel_document"].members if m.kind == "operation"]
        to_application = [m.name for m in document if m.direction == "to_application"]
        self.assertEqual(to_application, ["engine_connected", "engine_failed_to_connect",
                                          "engine_finished_test_rendering", "device_stopped_responding"])
        self.assertEqual([m.name for m in document if m.sync], ["engine_failed_to_connect"])
        self.assertEqual(len(document) - len(to_application), 8)
        self.assertEqual(self.member("kavel_document", "per_user_engine_settings").element,
                         "per_user_engine_settings")

    def test_defaults_bounds_and_narrow_fields(self):
        cases = [
            ("kavel_document", "launch_quantization", "bar", None, None, None),
            ("kavel_document", "clip_launcher_post_recording_action_time", 4, 0, 4000, None),
            ("timeline", "time_format", None, None, None, None),
            ("slice_settings", "slice_mode", "eighth_note", None, None, None),
            ("slice_operation", "max_slices_to_create", 127, 0, 127, "int8"),
            ("multisample_zone", "low_velocity", None, 1, 127, "int8"),
            ("multisample_zone", "low_key_cf", None, 0, 128, "int16"),
            ("single_sample_resource", "root_key", 60, 0, 127, "int8"),
            ("time_signature_value", "tick_rate", 16, -32768, 32767, "int16"),
            ("track", "pitch_bend_range_down", -2, -24, -1, "int8"),
            ("hardware_note_destination", "midi_device_index", -1, -(2**31), 2**31 - 1, "int32"),
            ("decimal_value_type", "pixel_step_size", -1, None, None, None),
            ("clip_content_timeline", "accent", 0, -1, 1, None),
        ]
        for cls, name, default, minimum, maximum, storage in cases:
            with self.subTest(name=f"{cls}.{name}"):
                found = self.member(cls, name)
                self.assertEqual((found.default, found.minimum, found.maximum, found.storage),
                                 (default, minimum, maximum, storage))


class CommonAtomsTest(unittest.TestCase):
    ATOM = ["managed_object_ID", "in_ports", "out_ports", "channel_count", "oversampling"]
    COMPONENT = ["managed_object_ID", "in_ports", "out_ports"]

    def test_class_counts_and_registration_order(self):
        atoms = MODULES["kavel_common_atoms"].classes
        self.assertEqual((len(atoms), sum(c.abstract for c in atoms)), (164, 16))
        names = [c.name for c in atoms]
        self.assertEqual(names[:2] + names[-1:], ["svf_filter_atom", "state_linker_component", "lookup_table_row"])
        self.assertEqual(MODULES["kavel_common_atoms"].enums[0].name, "svf_filter_resonance_mode")
        self.assertEqual(classes("kavel_common_atoms")["lossy_integrator_atom"].id, 351)

    def test_member_lists_in_wire_order_with_operations_in_place(self):
        transfer = self.ATOM + ["engine_analysis_helper", "absolute_delay_relative_to_input", "display_input_min",
                                "display_input_max", "display_output_min", "display_output_max",
                                "engine_level_min", "engine_level_max"]
        placeholder = self.COMPONENT + ["delay_in_samples", "placeholder_delay_unit", "include_input_latency",
                                        "include_output_latency"]
        cases = {
            "buffer_reader_atom": self.ATOM + ["mode", "buffer", "interpolation_mode"],
            "buffer_writer_atom": self.ATOM + ["name", "buffer_length", "mode"],
            "constant_add_atom": self.ATOM + ["constant_value"],
            "gate_gain_computer_atom": transfer,
            "indexed_lookup_table_atom": self.ATOM + ["column_count", "row_count", "row_data", "min_value",
                                                      "max_value", "wrap_mode", "update_table_on_engine",
                                                      "output_smoothing"],
            "polynomial_array_atom": self.ATOM + ["array_length", "array_elements", "element_value_type",
                                                  "edit_style"],
            "polynomial_array_element": ["managed_object_ID", "value", "end_value", "interpolation",
                                         "use_end_value_for_interpolation"],
            "ranged_monophonic_voice_atom": self.ATOM + ["keytrack", "low_key", "high_key", "low_velocity",
                                                         "high_velocity"],
            "low_cut_atom": self.ATOM + ["pole_count"],
            "add_atom": self.ATOM + ["second_input_is_scalar"],
            "processing_delay_placeholder_component": placeholder,
            "user_configurable_processing_delay_placeholder_component": placeholder + [
                "min_delay_in_samples", "max_delay_in_samples", "delay_label"],
            "sampler_resource_preview_session": ["managed_object_ID", "preview_resource"],
            "visibility_state_linker_component": self.COMPONENT + ["links", "bins"],
            "component_widget_state_link": ["managed_object_ID", "component", "index"],
        }
        for name, members in cases.items():
            with self.subTest(name):
                self.assertEqual(member_list("kavel_common_atoms", name), members)

    def test_one_name_several_ids(self):
        atoms = classes("kavel_common_atoms")
        ids = [(name, next(m.id for m in atoms[name].all_members() if m.name == member))
               for name, member in [("constant_value_atom", "constant_value"),
                                    ("constant_boolean_value_atom", "constant_value"),
                                    ("constant_integer_value_atom", "constant_value"),
                                    ("arpeggiator_atom", "transport_time_alignment_delay"),
                                    ("step_sequencer_atom", "transport_time_alignment_delay"),
                                    ("lfo_atom", "transport_time_alignment_delay")]]
        self.assertEqual([i for _, i in ids], [750, 2738, 720, 5323, 5324, 5325])

    def test_narrow_fields_and_generated_posts(self):
        atoms = classes("kavel_common_atoms")

        def member(cls, name):
            return next(m for m in atoms[cls].all_members() if m.name == name)

        for cls, name, storage in [("constant_integer_value_atom", "constant_value", "int16"),
                                   ("array_atom", "array_length", "int16"),
                                   ("midi_parameter_extract_atom", "channel", "int8"),
                                   ("component_widget_state_link", "index", "int32")]:
            with self.subTest(name=f"{cls}.{name}"):
                self.assertEqual(member(cls, name).storage, storage)
        for cls, name, message in [("buffer_reader_atom", "interpolation_mode", 0x40000354),
                                   ("lookup_table_atom", "wrap_mode", 0x400002EB),
                                   ("ranged_monophonic_voice_atom", "high_key", 0x40000357),
                                   ("vibrato_delaytime_modulation_atom", "time_range_in_seconds", 0x4000035A)]:
            with self.subTest(name=f"{cls}.{name}"):
                self.assertEqual(member(cls, name).engine_message, message)
        self.assertEqual(member("lookup_table_atom", "row_data").count, (1, None))
        self.assertEqual(member("lookup_table_atom", "row_data").element, "row_data")
        self.assertIsNone(member("compare_atom", "comparison").default)


class CoreDeviceEventAndTransportTest(unittest.TestCase):
    COMPONENT = ["managed_object_ID", "in_ports", "out_ports"]
    GENERIC_MODULE = COMPONENT + ["child_components", "child_component_editor_states", "proxy_in_ports",
                                  "proxy_out_ports", "polyphony", "child_component_execution_order",
                                  "sleep_level_threshold", "sleep_level_timeout"]
    DEVICE = COMPONENT + ["enabled", "macros", "device_type", "device_contents", "last_loaded_preset_path",
                          "output_meter", "has_note_input", "has_note_output", "has_audio_input", "has_audio_output",
                          "suggest_for_note_input", "suggest_for_audio_input", "device_contents_delay",
                          "effective_active", "device_output_source", "device_note_output_source",
                          "engine_shared_memory_helper"]
    CLIP_EVENT = ["managed_object_ID", "time", "duration", "content_timeline", "original_event", "name",
                  "should_use_track_color", "follow_action", "use_loop_start_as_quantization_reference",
                  "follow_action_delay", "launch_mode", "launch_quantization", "BPM", "keywords"]

    @staticmethod
    def member(cls, name):
        return next(m for m in classes("kavel_core")[cls].all_members() if m.name == name)

    def test_property_lists_in_wire_order(self):
        cases = {
            "native_device": self.DEVICE,
            "plugin_device": self.DEVICE,
            "device_contents": self.GENERIC_MODULE + ["device_UUID", "device_name", "description", "creator",
                                                      "comment", "keywords", "category", "device_type",
                                                      "suggest_for_note_input", "suggest_for_audio_input",
                                                      "has_been_modified"],
            "plugin_device_contents": self.COMPONENT + [
                "plugin_location", "is_64_bit", "device_type", "supports_mpe", "Vst_device_id", "device_version",
                "plugin_name", "plugin_vendor", "plugin_category", "is_saving_plugin_state",
                "effective_plugin_state_file", "plugin_device_state", "error_message", "parameters",
                "selected_program_index", "should_run_in_separate_host_process", "should_run_in_engine_process",
                "transport_time_alignment_delay", "audio_sidechain_routing_component", "output_chains",
                "output_fx_chain", "midi_note_destination", "auto_suspend", "force_mpe"],
            "drum_pads": self.COMPONENT + ["show_mixer_as_subtrack", "show_mixer_at_end_of_chain",
                                           "subtrack_sends_count", "has_volume_and_pan", "has_mute", "has_solo",
                                           "nested_device_chains", "drum_pads", "preview_note_player",
                                           "note_observer", "chokes"],
            "audio_note_event": ["managed_object_ID", "time", "duration", "content_timeline", "original_event",
                                 "is_effectively_muted", "warp_mode", "preserve_onsets_mode", "warp_grain_size",
                                 "preview_onsets", "fade_in", "fade_out", "local_playback_path",
                                 "sample_start_time", "sample_stop_time", "reverse"],
            "instrument_note_clip_event": self.CLIP_EVENT,
            "audio_note_clip_event": self.CLIP_EVENT,
            "tempo_value_event": ["managed_object_ID", "time", "original_event", "preview_index", "value",
                                  "curvature"],
            "device_hot_swap_preview_session": ["managed_object_ID", "preview_playback_device",
                                                "device_being_hot_swapped"],
            "set_bool_attribute_to_knob_value_mapping_action": ["managed_object_ID", "attribute_id", "value_type",
                                                                "relative_adjustment_scale",
                                                                "range_defines_on_state", "min_value", "max_value"],
        }
        for name, members in cases.items():
            with self.subTest(name):
                found = [m.name for m in classes("kavel_core")[name].all_members() if m.kind != "operation"]
                self.assertEqual(found, members)

    def test_operations_and_their_directions(self):
        for name, to_engine, to_application in [("plugin_device_contents", 6, 23), ("transport", 3, 4),
                                                 ("generic_module", 1, 0), ("device_chain", 0, 1)]:
            with self.subTest(name):
                operations = [m for m in classes("kavel_core")[name].members if m.kind == "operation"]
                directions = [m.direction for m in operations]
                found = (directions.count("from_application"), directions.count("to_application"))
                self.assertEqual(found, (to_engine, to_application))
        define = self.member("plugin_device_contents", "define_parameter")
        self.assertEqual([(p.name, p.kind) for p in define.params][:3], [("index", "int32"), ("name", "string"),
                                                                        ("value", "float")])
        self.assertEqual((define.id, len(define.params), define.reducible), (2974, 13, False))
        show = self.member("plugin_device_contents", "ask_engine_to_show_plugin_window")
        self.assertEqual([p.kind for p in show.params], ["int64", "bool", "string"])
        self.assertTrue(self.member("plugin_device_parameter_atom", "update_value_from_plugin").reducible)

    def test_unreduced_attributes(self):
        for name, members in [
            ("transport", {"playback_start_time", "playback_start_time_in_seconds", "loop_start_time_in_seconds",
                           "is_playing", "record", "pre_roll_on_transport_start"}),
            ("plugin_device_contents", {"plugin_location", "is_64_bit", "effective_plugin_state_file",
                                        "plugin_device_state"}),
        ]:
            with self.subTest(name):
                found = {m.name for m in classes("kavel_core")[name].members if m.is_attribute and not m.reducible}
                self.assertEqual(found, members)

    def test_redeclared_targets_keep_id_and_flags(self):
        cases = [
            ("instrument_note_event", "content_timeline", 648, "note_content_timeline", 0),
            ("audio_note_event", "content_timeline", 648, "audio_note_content_timeline", 0),
            ("audio_note_clip_event", "content_timeline", 648, "audio_note_clip_content_timeline", 0),
            ("native_device", "device_contents", 406, "device_contents", 1),
            ("plugin_device", "device_contents", 406, "plugin_device_contents", 1),
            ("plugin_multiout_device_chain_container", "nested_device_chains", 2268,
             "plugin_output_nested_device_chain", 1),
            ("tempo_value_atom", "value_type", 702, "tempo_value_type", 1),
            ("plugin_device_parameter_atom", "value_type", 702, "decimal_value_type", 0),
            ("sound_port", "value_type", 426, "sound_value_type", 1),
            ("set_double_attribute_to_value_mapping_action", "value_type", 5745, "decimal_value_type", 0),
            ("set_enum_attribute_to_knob_value_mapping_action", "value_type", 5749, "indexed_value_type", 0),
        ]
        for cls, name, member_id, target, flags in cases:
            with self.subTest(cls):
                found = self.member(cls, name)
                self.assertEqual((found.id, found.target.name, found.flags), (member_id, target, flags))

    def test_settings_that_differ_from_the_pattern(self):
        self.assertEqual(self.member("device", "macros").count, (8, 8))
        self.assertEqual(self.member("plugin_device_contents", "output_chains").element, "output_chain")
        self.assertEqual(self.member("plugin_device_parameter_atom", "plugin_value").engine_message, 951)
        self.assertEqual(self.member("generic_module", "polyphony").storage, "int8")
        self.assertEqual(self.member("instrument_note_event", "pitch").storage, "int8")
        for cls, name, access in [("plugin_device_contents", "Vst_device_id", "fixed"),
                                  ("device_contents", "device_type", "engine_only"),
                                  ("device_chain", "observe_input_events", "read_only"),
                                  ("port", "is_inport", "fixed")]:
            with self.subTest(name=f"{cls}.{name}"):
                self.assertEqual(self.member(cls, name).access, access)
        for cls, name, settable in [("device", "enabled", None), ("device", "device_contents", "applied_only"),
                                    ("transport", "current_timeline", "settable"),
                                    ("value_port", "value_type", "applied_only"),
                                    ("device_chain_preview_session", "preview_playback_device", "applied_only")]:
            with self.subTest(name=f"{cls}.{name}"):
                self.assertEqual(self.member(cls, name).settable, settable)
        self.assertEqual(self.member("audio_note_event", "warp_mode").default, "stretch")
        self.assertEqual(self.member("plugin_device_contents", "auto_suspend").default, "from_plugin")

class ConfigurationAndPreferencesTest(unittest.TestCase):
    def test_preferences_registry(self):
        preferences = MODULES["kavel_preferences"]
        names = [c.name for c in preferences.classes]
        self.assertEqual((len(names), names[0], names[-1]),
                         (25, "explicitly_remove_standard_library_location", "separated_audio_host_api"))
        self.assertEqual(
            {c.name for c in preferences.classes if c.abstract},
            {"io_device", "audio_bus", "audio_host_api", "singleton_audio_host_api", "combined_audio_host_api",
             "separated_audio_host_api", "connectable_audio_host_api", "connectable_audio_io_device"},
        )
        by_id = {c.id: c for c in preferences.classes}
        self.assertEqual([c.name for c in by_id[724].chain()], ["object", "io_device", "audio_io_device"])
        self.assertEqual(by_id[711].superclass.name, "unique_object")

    def test_engine_configuration_classes_and_defaults(self):
        configuration = MODULES["kavel_engine_configuration"]
        self.assertEqual([(c.name, c.id) for c in configuration.classes],
                         [("engine_configuration", 415), ("duvrana_settings", 622)])
        self.assertEqual([m.name for m in configuration.requires], ["kavel_preferences"])
        defaults = {m.name: m.default for c in configuration.classes for m in c.members if m.is_attribute}
        self.assertEqual(defaults, {
            "active_document_service_id": 0, "is_test": False, "is_engine_active": False,
            "plugin_host_executable_32": None, "plugin_host_executable_64": None, "recording_correction_offset": 0,
            "always_play_metronome_during_pre_roll": False, "should_detect_engine_memory_leaks": False,
            "should_check_document_invariants": False, "are_engine_assertions_enabled": True,
            "step_ms": 30.0, "onset_extend_ms": 30.0, "fade_ms": 7.0, "onset_lookahead_offset_ms": 0.0,
            "solo_subband": -1,
        })
        solo = configuration.classes[1].members[-1]
        self.assertEqual((solo.minimum, solo.maximum, solo.storage), (-1, 11, "int8"))
        relationships = {m.name: (m.target.qualified_name, m.nullable, m.settable)
                         for m in configuration.classes[0].members if m.is_relationship}
        self.assertEqual(relationships, {
            "preferences": ("kavel_preferences.preferences", True, None),
            "duvrana_settings": ("kavel_engine_configuration.duvrana_settings", True, "recorded_only"),
        })


class PreferencesMembersTest(unittest.TestCase):
    DEVICE = [
        "managed_object_ID", "name", "identifier", "input_count", "output_count", "selected_sample_rate",
        "selected_buffer_size", "preferred_block_size", "recording_correction_offset",
        "user_defined_audio_input_buses", "user_defined_audio_output_buses", "has_audio_output_devices",
        "cue_and_preview_destination", "explicitly_chosen_cue_and_preview_destination", "solo_as_cue",
        "mono_preview", "is_open", "active_internal_buffer_size", "active_external_buffer_size",
        "active_sample_rate", "active_input_latency", "active_output_latency", "wants_power_of_two_buffer_size",
        "set_buffer_size_range", "set_supported_buffer_sizes", "set_supported_sample_rates",
    ]
    HOST_API = ["managed_object_ID", "name", "error_message", "automatic_sample_rate", "automatic_buffer_size",
                "update_device_metadata", "update_device_state", "audio_backend_died"]

    @staticmethod
    def member(cls: str, name: str):
        return next(m for m in classes("kavel_preferences")[cls].all_members() if m.name == name)

    def test_member_lists_in_wire_order_with_redeclarations_in_place(self):
        cases = {
            "jack_audio_io_device": self.DEVICE + ["audio_input_connections", "audio_output_connections"],
            "jack_audio_host_api": self.HOST_API + [
                "audio_device", "clients_or_ports_changed", "update_clients_and_ports",
                "begin_define_clients_and_ports", "add_audio_input_port", "add_audio_output_port",
                "end_define_clients_and_ports", "is_jack_installed", "is_connected_to_jack",
                "should_be_transport_sync_master", "connect_to_jack"],
            "user_defined_audio_bus": ["managed_object_ID", "UUID", "name", "bus_type", "channel_mapping", "bus_role",
                                       "use_for_monitoring"],
            "preferences": ["managed_object_ID", "audio_preferences"],
        }
        for name, members in cases.items():
            with self.subTest(name):
                self.assertEqual(member_list("kavel_preferences", name), members)
        ids = [(m.name, m.id) for m in classes("kavel_preferences")["wasapi_audio_host_api"].members]
        self.assertEqual(ids, [("always_use_default_device", 5888), ("exclusive_mode", 4859),
                               ("has_audioclient3_interface", 5928), ("device_added", 5889),
                               ("default_renderer_device_changed", 5890), ("default_capture_device_changed", 5891)])

    def test_defaults_and_bounds(self):
        full = (-(2**31), 2**31 - 1)
        cases = [
            ("audio_io_device", "name", None, (None, None)),
            ("audio_io_device", "identifier", "", (None, None)),
            ("audio_io_device", "input_count", None, full),
            ("audio_io_device", "selected_sample_rate", 0.0, (None, None)),
            ("audio_io_device", "preferred_block_size", 256, full),
            ("audio_io_device", "recording_correction_offset", 0, (-2048, 2048)),
            ("audio_io_device", "active_output_latency", 0, full),
            ("audio_preferences", "current_sample_rate", 44100.0, (None, None)),
            ("audio_preferences", "current_buffer_size", 512, full),
            ("user_defined_audio_bus", "bus_type", None, (None, None)),
            ("user_defined_audio_bus", "bus_role", "normal_output", (None, None)),
            ("audio_io_device_connection", "connection_state", "not_connected", (None, None)),
            ("selectable_audio_device_info", "device_state", None, (None, None)),
            ("plugin_management_preferences", "plugin_management_mode", "single_process", (None, None)),
            ("wasapi_audio_host_api", "automatic_buffer_size", 256, full),
            ("wasapi_audio_host_api", "always_use_default_device", True, (None, None)),
            ("jack_audio_host_api", "should_be_transport_sync_master", True, (None, None)),
            ("available_control_surface_note_input", "name", None, (None, None)),
            ("available_control_surface_note_input", "displayed_name", "", (None, None)),
            ("available_control_surface_note_input", "port_index", 0, full),
        ]
        for cls, name, default, bounds in cases:
            with self.subTest(name=f"{cls}.{name}"):
                found = self.member(cls, name)
                self.assertEqual((found.default, (found.minimum, found.maximum)), (default, bounds))
        self.assertEqual(self.member("audio_io_device", "recording_correction_offset").storage, "int16")

    def test_reset_on_clone_marks_exactly_these_members(self):
        flagged = {(c.name, m.name) for c in MODULES["kavel_preferences"].classes for m in c.members if m.flags}
        self.assertEqual(flagged, {
            ("audio_preferences", "audio_host_apis"),
            *(("audio_io_device", n) for n in ["has_audio_output_devices", "is_open", "active_internal_buffer_size",
                                               "active_external_buffer_size", "active_sample_rate",
                                               "active_input_latency", "active_output_latency",
                                               "wants_power_of_two_buffer_size"]),
            ("audio_io_device_connection", "connection_state"),
            ("audio_host_api", "error_message"), ("audio_host_api", "automatic_sample_rate"),
            ("audio_host_api", "automatic_buffer_size"),
            ("separated_audio_host_api", "is_selected_audio_input_device_missing"),
            ("separated_audio_host_api", "is_selected_audio_output_device_missing"),
            ("jack_audio_host_api", "is_jack_installed"), ("jack_audio_host_api", "is_connected_to_jack"),
        })

    def test_relationships(self):
        cases = [  # class, member, kind, target, nullable, settable, element
            ("preferences", "audio_preferences", "strong", "audio_preferences", True, None, None),
            ("audio_preferences", "audio_host_apis", "shared", "audio_host_api", None, None, "audio_host_api"),
            ("audio_preferences", "selected_audio_host_api", "shared", "audio_host_api", False, "applied_only", None),
            ("audio_io_device", "user_defined_audio_output_buses", "strong", "user_defined_audio_bus", None, None,
             "user_defined_audio_output_bus"),
            ("audio_io_device", "cue_and_preview_destination", "weak", "user_defined_audio_bus", False,
             "applied_only", None),
            ("singleton_audio_host_api", "audio_device", "strong", "audio_io_device", False, "applied_only", None),
            ("connectable_audio_host_api", "audio_device", "strong", "connectable_audio_io_device", False,
             "applied_only", None),
            ("jack_audio_host_api", "audio_device", "strong", "jack_audio_io_device", False, "applied_only", None),
            ("combined_audio_host_api", "selected_audio_device", "shared", "audio_io_device", True, "applied_only",
             None),
            ("separated_audio_host_api", "selected_audio_input_device", "shared", "audio_io_device", True,
             "applied_only", None),
            ("jack_audio_io_device", "audio_input_connections", "strong", "audio_io_device_connection", None, None,
             "audio_input_connection"),
            ("plugin_management_preferences", "plugins_to_run_in_separate_process", "strong",
             "plugin_to_run_in_separate_process", None, None, "plugin_to_run_in_separate_process"),
        ]
        for cls, name, rel, target, nullable, settable, element in cases:
            with self.subTest(name=f"{cls}.{name}"):
                found = self.member(cls, name)
                self.assertEqual((found.rel, found.target.name), (rel, target))
                if found.kind == "one_to_one":
                    self.assertEqual((found.nullable, found.settable), (nullable, settable))
                else:
                    self.assertEqual((found.kind, found.element), ("one_to_many", element))
        counts = self.member("jack_audio_io_device", "input_count")
        self.assertEqual((counts.owner.name, counts.redeclares.owner.name),
                         ("connectable_audio_io_device", "audio_io_device"))

    def test_operations(self):
        selectable = ["string", "string", "enum", "string", "string", "string"]
        cases = [  # class, operation, direction, parameter kinds
            ("audio_preferences", "host_api_failed_to_load", "to_application", ["string"]),
            ("audio_io_device", "set_buffer_size_range", "to_application", ["int32"] * 4 + ["bool"]),
            ("audio_io_device", "set_supported_buffer_sizes", "to_application", ["int32", "array"]),
            ("audio_host_api", "update_device_metadata", "from_application", ["object"]),
            ("audio_host_api", "update_device_state", "to_application", ["string", "enum"]),
            ("combined_audio_host_api", "add_selectable_device_from_engine", "to_application", selectable),
            ("separated_audio_host_api", "add_selectable_output_device_from_engine", "to_application", selectable),
            ("separated_audio_host_api", "get_selectable_devices", "from_application", []),
            ("connectable_audio_host_api", "update_clients_and_ports", "from_application", []),
            ("asio_audio_host_api", "show_driver_configuration_panel", "from_application", ["object"]),
        ]
        for cls, name, direction, kinds in cases:
            with self.subTest(name=f"{cls}.{name}"):
                found = self.member(cls, name)
                self.assertEqual((found.direction, [p.kind for p in found.params]), (direction, kinds))
        self.assertTrue(self.member("audio_preferences", "host_api_failed_to_load").sync)
        sizes = self.member("audio_io_device", "set_supported_buffer_sizes").params[1]
        self.assertEqual(sizes.element, "int32")
        ids = {c: self.member(c, "get_selectable_devices").id for c in ["asio_audio_host_api", "wasapi_audio_host_api"]}
        self.assertEqual(ids, {"asio_audio_host_api": 5645, "wasapi_audio_host_api": 5669})


if __name__ == "__main__":
    unittest.main()
