// The stand-in filters without their library at the program's start. A program (or library)
// that links this small library instead of the filters' own still has every stand-in filter as a
// class of the process: it declares the filters' library, found beside it, a module that COM
// loads on demand (com::AddOnDemandModule), so that the library, and FFmpeg with it, come into
// the process only when a class is first looked up that is not built in, a category is first
// enumerated, or one of the functions below is called. Link it with --no-as-needed (its
// interface does): a program that names none of its functions still needs it for the classes.
#pragma once

#include "com/types.h"

#include <string>

#define DSFILTERS_ONDEMAND_API __attribute__((visibility("default")))

namespace dsfilters::ondemand {

// The filters' library this one declares: its path, beside this library.
DSFILTERS_ONDEMAND_API const std::string& ModulePath();

// dsfilters::RegisterFileExtensions, through the filters' library (loaded now when it has not
// been). HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) when the library cannot be loaded,
// HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) when it lacks the function; both logged.
DSFILTERS_ONDEMAND_API HRESULT RegisterFileExtensions();

} // namespace dsfilters::ondemand
