// Identifiers shared by the resource script and the Windows program. The
// command values are the same as app/ColumnTable.h's CommandId.
#pragma once

#define IDR_MAIN_MENU 101
#define IDR_SHORTCUTS 102
#define IDD_STATUS 10001
#define IDC_STATUS_LOG 20001
#define IDC_STATUS_PROGRESS 20002
#define IDC_STATUS_COUNT 20003

#define IDM_OPEN 1001
#define IDM_CLOSE 1002
#define IDM_EXTRACT 1003
#define IDM_QUIT 1004
#define IDM_SELECT_ALL 1101
#define IDM_INVERSE_SELECTION 1102
