// Read before anything else by every source of the engine (before
// libstdc++'s headers, for the reason cmake/engine_flavour.cmake gives).
// MinGW's stdio.h names the standard streams through __acrt_iob_func(n),
// called through a pointer that its library keeps in the file's writable
// .data, a block of the x86 engine's file for four bytes. The function
// returns msvcrt's own streams, which are named here directly.
#pragma once
#include <stdio.h>

#undef stdin
#undef stdout
#undef stderr
#define stdin (&_iob[0])
#define stdout (&_iob[1])
#define stderr (&_iob[2])
