/*
 * A variable holds one 16-bit value per element, at least one, all starting at 0. Plain access
 * reaches element 0, or, when linked through an index reference, the element named by the index
 * variable's current value. Explicit access names the element directly, and a bad index throws
 * EVariableError.
 */
#include "link/ComDriverTypes.h"

#include <algorithm>

namespace {

const char* const NotInitialized = "Variable not initialized !";
const char* const OutOfBounds = "Variable index out of bounds.";

}  // namespace

TVariable::TVariable(const TVarDescriptor& descriptor)
    : name_(descriptor.Name), elementCount_(std::max<std::uint32_t>(descriptor.ElementCount, 1)),
      indexRef_(descriptor.IndexRef), values_(elementCount_, 0), min_(descriptor.Min), max_(descriptor.Max),
      attribute_(descriptor.Attribute), requestText_(descriptor.RequestText), replyPrefix_(descriptor.ReplyPrefix)
{
}

std::uint16_t TVariable::GetValue() const
{
    return values_[CurrentElement()];
}

void TVariable::SetValueInRange(std::uint16_t value)
{
    // Values outside [min_, max_] are dropped silently: with a range of 1 to 10, a value of 0 is
    // ignored.
    if (value >= min_ && value <= max_)
        SetValue(value);
}

void TVariable::SetValue(std::uint16_t value)
{
    values_[CurrentElement()] = value;
}

std::uint16_t TVariable::GetElement(std::int32_t index) const
{
    return values_[ExplicitElement(index)];
}

void TVariable::SetElement(std::int32_t index, std::uint16_t value)
{
    values_[ExplicitElement(index)] = value;
}

// An index reference of 0 links a variable but still counts as plain.
std::size_t TVariable::CurrentElement() const
{
    if (indexRef_ < 1)
        return 0;
    if (indexVariable_ == nullptr)
        throw EVariableError(NotInitialized);
    // Example: with four elements and an index variable holding 3, element 3 is used; holding 4
    // throws.
    return CheckedElement(indexVariable_->GetValue());
}

std::size_t TVariable::ExplicitElement(std::int32_t index) const
{
    // A one-element variable ignores the index: GetElement(7) returns element 0.
    if (elementCount_ < 2)
        return 0;
    return CheckedElement(index);
}

std::size_t TVariable::CheckedElement(std::int64_t index) const
{
    // The 64-bit parameter takes both the int32 and the uint16 callers; negative values are
    // rejected before the cast.
    if (index < 0 || static_cast<std::uint64_t>(index) >= values_.size())
        throw EVariableError(OutOfBounds);
    return static_cast<std::size_t>(index);
}
