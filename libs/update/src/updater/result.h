#pragma once

#include "talvora/result.h"

namespace talvora::updater {

// The update reports its failures as values, by the text its report shows.
using talvora::Error;
using talvora::Ok;
using talvora::Result;
using talvora::VoidResult;

}  // namespace talvora::updater
