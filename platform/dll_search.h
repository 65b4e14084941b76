// Where the DLLs a Windows program loads after its start come from.
#pragma once

namespace platform {

// Narrows the search for every DLL loaded by name from here on, by our code
// or by the system's DLLs on our behalf (uxtheme, version, propsys, dwmapi,
// cryptbase... on Windows), to System32. A produced program is run from
// wherever it was downloaded to, and whatever lies beside it there must not
// be loaded into it. The first call of each Windows program, before any of
// its own code (static constructors included) can load anything; the
// program's load configuration says the same to the loader for the DLLs
// the program imports.
void narrowDllSearch();

}  // namespace platform
