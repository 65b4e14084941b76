// Identifiers of the resources the Win32 backend loads from the program's
// own module. Read by the resource compiler as well as by C++: only
// #defines here.
#pragma once

// The program icon: the first icon group, which Explorer shows for the file.
#define IDI_SELVIK_PROGRAM 100
// ImageList1: five 16x16 images side by side, magenta where transparent;
// the third (imageChooseFolder) is SpeedButton1's picture too.
#define IDB_SELVIK_IMAGE_LIST 102
