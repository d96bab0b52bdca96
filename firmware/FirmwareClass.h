#pragma once

#include "firmware/FirmwareBaseClass.h"

/** The firmware image built into the program: the bytes of the release's .syx file, turned into a
    constant array at build time after the build has checked them. Nothing reads a file. */
class FirmwareClass final : public FirmwareBaseClass
{
public:
    FirmwareClass();
};
