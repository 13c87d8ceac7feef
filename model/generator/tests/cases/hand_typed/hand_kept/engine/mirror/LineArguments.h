// The line's framework reads records by place and tag: let pass.
struct Reader
{
    void applyAttribute(int id, engine::Arguments* arguments) { value = arguments->int32At(0); }
    static constexpr int firstMessage = 0;
};
