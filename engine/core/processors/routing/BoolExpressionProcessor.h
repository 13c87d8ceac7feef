#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/core/processors/routing/BoolExpression.h"

#include <memory>

namespace engine {

class DiscreteParameterOutport;

// Combines two to four discrete boolean inputs (the variables 'a' to 'd') by an expression text
// such as "!b&(a|c)" into one discrete boolean output. Every input change re-evaluates the
// expression at the change's time; the output gets an event only when the result changes, so
// simultaneous changes give at most one event.
//
// Ports come from the creation record: the inputs, then output 0. Other input counts are reported
// at construction ("Not implemented") and the output then keeps its carried value; so are ports of
// other kinds, and an output of another kind is never written.
class BoolExpressionProcessor : public DynamicPortsProcessor
{
public:
    BoolExpressionProcessor(const ProcessorCreationRecord& record,
                            const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;

    // Parses the text, replaces the expression, evaluates it with the current values and pushes
    // {0, result} to the output (model thread). A text that does not parse is reported and
    // refused: the previous expression stays, and the answer is false.
    bool setExpression(const char* text);
    bool result() const noexcept { return result_; }

    void process(const BlockContext& context);

private:
    bool evaluate() const { return expression_ && expression_->evaluate(); }
    DiscreteParameterOutport& output() const noexcept;

    std::unique_ptr<BoolExpression> expression_;
    bool values_[BoolExpressionParser::valueCount] = {};
    bool result_ = false;
    bool supported_;
    bool hasOutput_; // outport 0 is a discrete boolean parameter
};

// The expression "a&b".
class BoolAndProcessor final : public BoolExpressionProcessor
{
public:
    BoolAndProcessor(const ProcessorCreationRecord& record,
                     const ProcessorCreationParameters& parameters = {});
};

// The expression "a|b".
class BoolOrProcessor final : public BoolExpressionProcessor
{
public:
    BoolOrProcessor(const ProcessorCreationRecord& record,
                    const ProcessorCreationParameters& parameters = {});
};

} // namespace engine
