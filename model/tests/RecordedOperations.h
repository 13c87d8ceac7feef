#pragma once
// Test helpers around the model's threads and its reports to the application.

#include "olvest/core/managers/ObjectManagerAction.h"
#include "olvest/core/objects/ChangeRecorder.h"
#include "olvest/core/operations/OperationDefinition.h"

#include "olvest/core/types/EnumValue.h"

#include "base/core/BoolObject.h"
#include "base/core/Double.h"
#include "base/core/Float.h"
#include "base/core/Int32.h"
#include "base/core/Int64.h"
#include "base/core/Value.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace model::test {

// Records the operations the engine sends to the application, as "name(argument, ...)" with
// strings unboxed, while it lives (it installs itself as every object's recorder). Other arguments
// show as "?", or with `kinds` as their box and value: "I32:1", "I64:1", "F32:0.500000",
// "F64:0.500000", "true", "enum:<name>", "obj" (a model object) or "null".
class RecordedOperations final : public olvest::core::ChangeRecorder
{
public:
    enum class Detail { strings, kinds };

    // With `markWaits`, a call that waits for the application's answer shows "sync " in front.
    explicit RecordedOperations(Detail detail = Detail::strings, bool markWaits = false)
        : detail_(detail), markWaits_(markWaits)
    {
        current = this;
        setFinder([](olvest::core::ModelObject*) -> ChangeRecorder* { return current; });
    }
    ~RecordedOperations() override
    {
        setFinder(nullptr);
        current = nullptr;
    }
    void recordAttributeChange(const olvest::core::AttributeChange&) override {}
    void recordPointerChange(olvest::core::ModelObject*, const olvest::core::OneToOneRelationshipDefinition&,
                             olvest::core::ModelObject*) override
    {
    }
    void recordInvocation(olvest::core::ModelObject*, const olvest::core::OperationDefinition& definition,
                          const Arguments& arguments) override
    {
        record(std::string(), definition, arguments);
    }
    void invokeAndWait(olvest::core::ModelObject*, const olvest::core::OperationDefinition& definition,
                       const Arguments& arguments) override
    {
        record(markWaits_ ? "sync " : "", definition, arguments);
    }
    // What was sent so far; any thread.
    std::vector<std::string> sent()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }

private:
    void record(std::string line, const olvest::core::OperationDefinition& definition,
                const Arguments& arguments)
    {
        line += definition.getName().toUtf8() + "(";
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const auto* string =
                dynamic_cast<const base::core::Value<base::core::String>*>(arguments[i].get());
            line += (i ? ", " : "") + (string                     ? string->value().toUtf8()
                                       : detail_ == Detail::kinds ? kindOf(arguments[i].get())
                                                                  : std::string("?"));
        }
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back(line + ")");
    }
    static std::string kindOf(base::core::Object* a)
    {
        if (auto* v = dynamic_cast<base::core::Int32*>(a))
            return "I32:" + std::to_string(v->int32Value());
        if (auto* v = dynamic_cast<base::core::Int64*>(a))
            return "I64:" + std::to_string(v->int64Value());
        if (auto* v = dynamic_cast<base::core::Float*>(a))
            return "F32:" + std::to_string(v->floatValue());
        if (auto* v = dynamic_cast<base::core::Double*>(a))
            return "F64:" + std::to_string(v->doubleValue());
        if (auto* v = dynamic_cast<base::core::BoolObject*>(a))
            return v->value() ? "true" : "false";
        if (auto* v = dynamic_cast<olvest::core::EnumValue*>(a))
            return "enum:" + v->getName().toUtf8();
        return a ? "obj" : "null";
    }

    const Detail detail_;
    const bool markWaits_;
    static inline RecordedOperations* current = nullptr;
    std::mutex mutex_;
    std::vector<std::string> sent_;
};

// A body run as one change transaction of a manager (execAndWait or queueAction).
class ManagerAction final : public olvest::core::ObjectManagerAction
{
public:
    explicit ManagerAction(std::function<void()> body) : body_(std::move(body)) {}
    void run(olvest::core::ObjectManager*) override { body_(); }

private:
    std::function<void()> body_;
};

} // namespace model::test
