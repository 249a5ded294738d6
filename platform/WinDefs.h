// Window styles, messages, notification codes and key codes with the platform's values. The
// resource scripts name styles with these identifiers; the dialog runtime interprets them.
#pragma once

// Window styles.
constexpr unsigned long WS_OVERLAPPED = 0x00000000UL;
constexpr unsigned long WS_POPUP = 0x80000000UL;
constexpr unsigned long WS_CHILD = 0x40000000UL;
constexpr unsigned long WS_MINIMIZE = 0x20000000UL;
// CScrollWnd::CreateEx shows its widget only when this bit is in the style.
constexpr unsigned long WS_VISIBLE = 0x10000000UL;
constexpr unsigned long WS_DISABLED = 0x08000000UL;
constexpr unsigned long WS_CLIPSIBLINGS = 0x04000000UL;
constexpr unsigned long WS_CLIPCHILDREN = 0x02000000UL;
constexpr unsigned long WS_MAXIMIZE = 0x01000000UL;
// WS_CAPTION is WS_BORDER | WS_DLGFRAME (0x800000 | 0x400000), so style & WS_CAPTION is nonzero
// when either bit alone is set. A caption needs (style & WS_CAPTION) == WS_CAPTION.
constexpr unsigned long WS_CAPTION = 0x00C00000UL;
constexpr unsigned long WS_BORDER = 0x00800000UL;
constexpr unsigned long WS_DLGFRAME = 0x00400000UL;
constexpr unsigned long WS_VSCROLL = 0x00200000UL;
constexpr unsigned long WS_HSCROLL = 0x00100000UL;
constexpr unsigned long WS_SYSMENU = 0x00080000UL;
constexpr unsigned long WS_THICKFRAME = 0x00040000UL;
constexpr unsigned long WS_GROUP = 0x00020000UL;
constexpr unsigned long WS_TABSTOP = 0x00010000UL;
// WS_MINIMIZEBOX has the same bit as WS_GROUP, and WS_MAXIMIZEBOX the same bit as WS_TABSTOP. A
// style word cannot tell the two in a pair apart: a test for one also matches the other.
constexpr unsigned long WS_MINIMIZEBOX = 0x00020000UL;
constexpr unsigned long WS_MAXIMIZEBOX = 0x00010000UL;

constexpr unsigned long WS_EX_DLGMODALFRAME = 0x00000001UL;
constexpr unsigned long WS_EX_TRANSPARENT = 0x00000020UL;
constexpr unsigned long WS_EX_CONTEXTHELP = 0x00000400UL;
// CScrollWnd::CreateEx turns this bit into its two-pixel sunken border, which takes two pixels off
// the client area on each side.
constexpr unsigned long WS_EX_CLIENTEDGE = 0x00000200UL;
constexpr unsigned long WS_EX_STATICEDGE = 0x00020000UL;
constexpr unsigned long WS_EX_APPWINDOW = 0x00040000UL;

// Dialog styles.
constexpr unsigned long DS_SETFONT = 0x40UL;
constexpr unsigned long DS_MODALFRAME = 0x80UL;
constexpr unsigned long DS_FIXEDSYS = 0x08UL;
constexpr unsigned long DS_NOIDLEMSG = 0x100UL;
constexpr unsigned long DS_CENTER = 0x800UL;
constexpr unsigned long DS_CONTEXTHELP = 0x2000UL;
// DS_SHELLFONT is the two bits of DS_SETFONT and DS_FIXEDSYS together, 0x48, so a test for it is
// true when either bit alone is set.
constexpr unsigned long DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

// Static styles.
constexpr unsigned long SS_LEFT = 0x00UL;
// The static types from SS_LEFT to SS_ETCHEDHORZ are numbers in the bits of SS_TYPEMASK, not
// flags. SS_ICON (3) holds the bits of both SS_CENTER and SS_RIGHT, so a type is read as (style &
// SS_TYPEMASK) == SS_ICON. SS_NOPREFIX and the flags below it lie outside the mask.
constexpr unsigned long SS_CENTER = 0x01UL;
constexpr unsigned long SS_RIGHT = 0x02UL;
constexpr unsigned long SS_ICON = 0x03UL;
constexpr unsigned long SS_BLACKRECT = 0x04UL;
constexpr unsigned long SS_GRAYRECT = 0x05UL;
constexpr unsigned long SS_WHITERECT = 0x06UL;
constexpr unsigned long SS_BLACKFRAME = 0x07UL;
constexpr unsigned long SS_GRAYFRAME = 0x08UL;
constexpr unsigned long SS_WHITEFRAME = 0x09UL;
constexpr unsigned long SS_SIMPLE = 0x0BUL;
constexpr unsigned long SS_LEFTNOWORDWRAP = 0x0CUL;
constexpr unsigned long SS_ETCHEDHORZ = 0x10UL;
constexpr unsigned long SS_TYPEMASK = 0x1FUL;
constexpr unsigned long SS_NOPREFIX = 0x80UL;
constexpr unsigned long SS_NOTIFY = 0x100UL;
constexpr unsigned long SS_CENTERIMAGE = 0x200UL;
constexpr unsigned long SS_SUNKEN = 0x1000UL;

// Button styles.
constexpr unsigned long BS_PUSHBUTTON = 0x0UL;
// Button types likewise form one number in the four bits of BS_TYPEMASK, with BS_PUSHBUTTON as
// type 0. BS_AUTORADIOBUTTON (9) carries the BS_DEFPUSHBUTTON bit, so a single-bit test misreads
// it. BS_LEFTTEXT and BS_MULTILINE lie outside the mask.
constexpr unsigned long BS_DEFPUSHBUTTON = 0x1UL;
constexpr unsigned long BS_CHECKBOX = 0x2UL;
constexpr unsigned long BS_AUTOCHECKBOX = 0x3UL;
constexpr unsigned long BS_RADIOBUTTON = 0x4UL;
constexpr unsigned long BS_3STATE = 0x5UL;
constexpr unsigned long BS_AUTO3STATE = 0x6UL;
constexpr unsigned long BS_GROUPBOX = 0x7UL;
constexpr unsigned long BS_AUTORADIOBUTTON = 0x9UL;
constexpr unsigned long BS_TYPEMASK = 0xFUL;
constexpr unsigned long BS_LEFTTEXT = 0x20UL;
constexpr unsigned long BS_MULTILINE = 0x2000UL;

// Edit styles.
constexpr unsigned long ES_LEFT = 0x0UL;
// ES_LEFT, ES_CENTER and ES_RIGHT form one two-bit alignment value, ES_LEFT having neither bit
// set; the edit styles after them are single flags.
constexpr unsigned long ES_CENTER = 0x1UL;
constexpr unsigned long ES_RIGHT = 0x2UL;
constexpr unsigned long ES_MULTILINE = 0x4UL;
constexpr unsigned long ES_PASSWORD = 0x20UL;
constexpr unsigned long ES_AUTOVSCROLL = 0x40UL;
constexpr unsigned long ES_AUTOHSCROLL = 0x80UL;
constexpr unsigned long ES_READONLY = 0x800UL;
constexpr unsigned long ES_NUMBER = 0x2000UL;

// Combo box styles.
constexpr unsigned long CBS_SIMPLE = 0x1UL;
// The combo types are the low two bits read as one number. CBS_DROPDOWNLIST (3) holds both the
// CBS_SIMPLE and the CBS_DROPDOWN bit, so single-bit tests find a drop-down list to be both.
constexpr unsigned long CBS_DROPDOWN = 0x2UL;
constexpr unsigned long CBS_DROPDOWNLIST = 0x3UL;
constexpr unsigned long CBS_SORT = 0x100UL;

// Trackbar (slider) styles.
constexpr unsigned long TBS_AUTOTICKS = 0x1UL;
constexpr unsigned long TBS_VERT = 0x2UL;
// TBS_HORZ is zero: a horizontal slider is simply one without TBS_VERT, and style & TBS_HORZ is
// always zero.
constexpr unsigned long TBS_HORZ = 0x0UL;
constexpr unsigned long TBS_BOTH = 0x8UL;
constexpr unsigned long TBS_NOTICKS = 0x10UL;

// Progress bar styles.
constexpr unsigned long PBS_SMOOTH = 0x1UL;
constexpr unsigned long PBS_VERTICAL = 0x4UL;

// Window messages the runtime routes through message maps.
constexpr unsigned WM_DESTROY = 0x0002;
constexpr unsigned WM_PAINT = 0x000F;
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_NOTIFY = 0x004E;
constexpr unsigned WM_KEYDOWN = 0x0100;
constexpr unsigned WM_CHAR = 0x0102;
constexpr unsigned WM_COMMAND = 0x0111;
constexpr unsigned WM_SYSCOMMAND = 0x0112;
constexpr unsigned WM_HSCROLL = 0x0114;
constexpr unsigned WM_VSCROLL = 0x0115;

// Notification codes.
constexpr int BN_CLICKED = 0;
constexpr int EN_CHANGE = 0x0300;
constexpr int CBN_SELCHANGE = 1;
constexpr int CBN_SELENDOK = 9;
// NM_CLICK is negative, which is why the notification codes are ints.
constexpr int NM_CLICK = -2;

// Scroll codes of WM_HSCROLL / WM_VSCROLL (the slider's TB_ codes share these values).
constexpr unsigned SB_LINEUP = 0;
// Each LEFT or RIGHT name has the same value as its UP or DOWN partner, so a switch on a scroll
// code can hold only one name of each pair as a case label.
constexpr unsigned SB_LINELEFT = 0;
constexpr unsigned SB_LINEDOWN = 1;
constexpr unsigned SB_LINERIGHT = 1;
constexpr unsigned SB_PAGEUP = 2;
constexpr unsigned SB_PAGELEFT = 2;
constexpr unsigned SB_PAGEDOWN = 3;
constexpr unsigned SB_PAGERIGHT = 3;
constexpr unsigned SB_THUMBPOSITION = 4;
constexpr unsigned SB_THUMBTRACK = 5;
constexpr unsigned SB_TOP = 6;
constexpr unsigned SB_LEFT = 6;
constexpr unsigned SB_BOTTOM = 7;
constexpr unsigned SB_RIGHT = 7;
// CScrollWnd sends this after each clicked bar action, after each burst of wheel lines and when a
// dragged thumb is released.
constexpr unsigned SB_ENDSCROLL = 8;

// System commands.
constexpr unsigned SC_CLOSE = 0xF060;
// The standard help command (F1 in a dialog), routed to the application's help handler.
constexpr int ID_HELP = 0xE146;

// Menu item flags.
constexpr unsigned MF_STRING = 0x0;
// MF_STRING is zero, so a string item is simply one without MF_SEPARATOR, and flags & MF_STRING is
// always zero.
constexpr unsigned MF_SEPARATOR = 0x800;

// Virtual keys.
// Check-box states.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;
constexpr int BST_INDETERMINATE = 2;

constexpr unsigned VK_BACK = 0x08;
constexpr unsigned VK_TAB = 0x09;
constexpr unsigned VK_RETURN = 0x0D;
constexpr unsigned VK_ESCAPE = 0x1B;
constexpr unsigned VK_F1 = 0x70;
constexpr unsigned VK_F4 = 0x73;
constexpr unsigned VK_OTHER = 0xFF; // any key the runtime does not name

// Control identifiers with a fixed meaning.
constexpr int IDC_STATIC = -1;
