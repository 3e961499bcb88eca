// The Windows Media stand-in without its library at the program's start. A program (or library)
// that links this small library instead of the stand-in's own still has the ASF writer and the
// multi-language object as classes of the process: it declares the stand-in's library, found
// beside it, a module that COM loads on demand (com::AddOnDemandModule), so that the library,
// and FFmpeg with it, come into the process only when a class is first looked up that is not
// built in, a category is first enumerated, or the function below is called. Link it with
// --no-as-needed (its interface does): a program that names none of its functions still needs
// it for the classes.
#pragma once

#include "wmf/wmsdk.h"

#include <string>

#define WMF_ONDEMAND_API __attribute__((visibility("default")))

namespace wmf::ondemand {

// The stand-in's library this one declares: its path, beside this library.
WMF_ONDEMAND_API const std::string& ModulePath();

// WMCreateProfileManager, through the stand-in's library (loaded now when it has not been).
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) when the library cannot be loaded,
// HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) when it lacks the function; both logged, with
// *ppProfileManager null.
WMF_ONDEMAND_API HRESULT CreateProfileManager(IWMProfileManager** ppProfileManager);

} // namespace wmf::ondemand
