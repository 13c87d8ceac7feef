// Hand-typed ids and raw uses of the line, each refused at its place; the typed ones pass.
namespace {
constexpr int resetMessage = 7;                          // refused: a message id typed by hand
constexpr int childrenRelation = 0;                      // refused: a relation number typed by hand
constexpr int resetLimit = 7;                            // no id: passes
constexpr int aliasMessage = line::knob::message::reset; // the generated id: passes
} // namespace

void Dial::reset()
{
    postAttributeChange(12, new engine::Arguments);           // refused: a number for the id
    postAttributeChange(resetMessage, new engine::Arguments); // refused: a hand constant
    line::knob::postReset(*this);                             // passes
    postChildInserted(childrenRelation, child, 0);            // refused
}

void DialNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (messageId == 3 && arguments->tag(0) == engine::Arguments::Tag::int32) // refused: read by tag
        level_ = arguments->int32At(0);
}

void KnobNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (messageId == line::knob::message::value)
        level_ = doubleArgument(arguments, level_); // refused: a first-value reader is a read by tag
}

void KnobNode::onValue(double value)
{
    level_ = mirror::doubleArgument(arguments_, value); // outside a handler: not its record
}

void DialNode::pulse()
{
    postAction([](auto& queue, auto* target) { line::knob::postTouched(queue, target, true); }); // passes
    queue_->postAction(target_, 13, true);                                                       // refused
}
