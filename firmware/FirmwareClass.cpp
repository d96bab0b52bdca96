#include "firmware/FirmwareClass.h"

#include "firmware/BuiltInImage.h"

FirmwareClass::FirmwareClass()
    : FirmwareBaseClass (juce::String::fromUTF8 (firmware::builtin::product), juce::String (firmware::builtin::version), firmware::builtin::revision)
{
    // The build wrote the array and its size from the image it checked.
    data = firmware::builtin::data;
    size = static_cast<juce::int64> (firmware::builtin::size);
}
