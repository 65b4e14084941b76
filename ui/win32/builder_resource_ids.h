// Identifiers of the resources the builder's window loads from its own
// module. Read by the resource compiler as well as by C++: only #defines
// here.
#pragma once

// The program icon: the first icon group, which Explorer shows for the file.
#define IDI_MORVANE_PROGRAM 100
