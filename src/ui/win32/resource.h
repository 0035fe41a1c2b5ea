// The identifiers the resource script and the window code share: the icon and the
// buttons' control identifiers. Plain #defines, as the resource compiler reads them.
#pragma once

// The program's icon, shown by Explorer and in the window's title bar.
#define IDI_QUORVAST 1

// The main window's buttons, top to bottom.
#define IDC_BTNOPEN 101
#define IDC_BTNHELP 102
#define IDC_BTNEXIT 103
