// The services the input module shares with the layers above: the key
// queue and the file names (in core), the key reader and its macros, the
// message line, prompts, directories and random numbers. Each has its own
// header; this one gathers them for the callers that use several.
#pragma once

#include "core/filename.h"
#include "core/keys.h"
#include "core/report.h"
#include "input/directory.h"
#include "input/macro.h"
#include "input/messages.h"
#include "input/prompt.h"
#include "input/random.h"
