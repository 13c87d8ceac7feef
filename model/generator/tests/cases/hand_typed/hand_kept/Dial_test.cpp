// Tests post raw records on purpose: let pass.
constexpr int unknownMessage = 99;
void send()
{
    node.postAttributeChange(unknownMessage, nullptr);
}
