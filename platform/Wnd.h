// Windows and controls as the program sees them. A control object keeps its state (text,
// position, range, check...) by itself, so code that drives the status line or the progress
// bar runs the same with or without a window; once a widget is attached, the widget holds the
// state and the object reads and writes it there.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/WinDefs.h"
#include "platform/WinTypes.h"

class QWidget;
class CWnd;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

class CPoint : public POINT
{
public:
    CPoint() = default;
    CPoint(int px, int py)
    {
        x = px;
        y = py;
    }
};

struct CSize
{
    int cx = 0;
    int cy = 0;
};

// A rectangle, right and bottom exclusive.
class CRect : public RECT
{
public:
    CRect() = default;
    CRect(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    CRect(const RECT& r) : RECT(r) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const CRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// A keyboard message as the pre-translation hook sees it; the hook may change wParam (the key).
struct MSG
{
    unsigned message = 0;          // WM_KEYDOWN
    unsigned long long wParam = 0; // virtual key (VK_RETURN, VK_TAB, ...)
    long long lParam = 0;
    bool shift = false; // Shift held
};

// The header of a control notification (WM_NOTIFY).
struct NMHDR
{
    CWnd* hwndFrom = nullptr;
    int idFrom = 0;
    int code = 0;
};
using LRESULT = long;

// The arguments of one routed message.
struct MessageArgs
{
    unsigned message = 0;
    int id = 0;         // control id (WM_COMMAND, WM_NOTIFY)
    int code = 0;       // notification code
    unsigned nCode = 0; // scroll code (WM_HSCROLL) or command id (WM_SYSCOMMAND)
    unsigned nPos = 0;  // scroll position
    long lParam = 0;
    CWnd* pWnd = nullptr; // the control that sent WM_HSCROLL
    NMHDR* pNMHDR = nullptr;
    LRESULT* pResult = nullptr;
};

// A message map: a small table per class from (message, notification, control id) to member
// functions, chained to the base class's map.
class CMessageMap
{
public:
    struct Entry
    {
        unsigned message;
        int code;
        int id;
        std::function<void(CWnd&, const MessageArgs&)> call;
    };
    explicit CMessageMap(const CMessageMap* base = nullptr) : m_pBase(base) {}
    // The first entry for the message in this map or its bases; nullptr when none.
    const Entry* Find(unsigned message, int code, int id) const;

protected:
    const CMessageMap* m_pBase;
    std::vector<Entry> m_entries;
};

// Builds the map of class T:  static const TMessageMap<T> map = TMessageMap<T>(base)
//     .BnClicked(1027, &T::OnBnClickedCreateOutline).HScroll(&T::OnHScroll);
template <class T> class TMessageMap : public CMessageMap
{
public:
    explicit TMessageMap(const CMessageMap* base) : CMessageMap(base) {}

    TMessageMap& Command(int code, int id, void (T::*fn)())
    {
        m_entries.push_back({WM_COMMAND, code, id, [fn](CWnd& w, const MessageArgs&) { (static_cast<T&>(w).*fn)(); }});
        return *this;
    }
    TMessageMap& BnClicked(int id, void (T::*fn)()) { return Command(BN_CLICKED, id, fn); }
    TMessageMap& EnChange(int id, void (T::*fn)()) { return Command(EN_CHANGE, id, fn); }
    TMessageMap& CbnSelchange(int id, void (T::*fn)()) { return Command(CBN_SELCHANGE, id, fn); }
    TMessageMap& CbnSelendok(int id, void (T::*fn)()) { return Command(CBN_SELENDOK, id, fn); }
    TMessageMap& Notify(int code, int id, void (T::*fn)(NMHDR*, LRESULT*))
    {
        m_entries.push_back({WM_NOTIFY, code, id,
                             [fn](CWnd& w, const MessageArgs& a) { (static_cast<T&>(w).*fn)(a.pNMHDR, a.pResult); }});
        return *this;
    }
    TMessageMap& NmClick(int id, void (T::*fn)(NMHDR*, LRESULT*)) { return Notify(NM_CLICK, id, fn); }
    TMessageMap& HScroll(void (T::*fn)(unsigned, unsigned, CWnd*))
    {
        m_entries.push_back({WM_HSCROLL, 0, 0, [fn](CWnd& w, const MessageArgs& a) {
                                 (static_cast<T&>(w).*fn)(a.nCode, a.nPos, a.pWnd);
                             }});
        return *this;
    }
    TMessageMap& SysCommand(void (T::*fn)(unsigned, long))
    {
        m_entries.push_back({WM_SYSCOMMAND, 0, 0,
                             [fn](CWnd& w, const MessageArgs& a) { (static_cast<T&>(w).*fn)(a.nCode, a.lParam); }});
        return *this;
    }
    TMessageMap& Close(void (T::*fn)()) { return Plain(WM_CLOSE, fn); }
    TMessageMap& Destroy(void (T::*fn)()) { return Plain(WM_DESTROY, fn); }
    TMessageMap& Paint(void (T::*fn)()) { return Plain(WM_PAINT, fn); }

private:
    TMessageMap& Plain(unsigned message, void (T::*fn)())
    {
        m_entries.push_back({message, 0, 0, [fn](CWnd& w, const MessageArgs&) { (static_cast<T&>(w).*fn)(); }});
        return *this;
    }
};

// A menu of command items (the system menu's appended items).
class CMenu
{
public:
    struct Item
    {
        unsigned flags = MF_STRING;
        unsigned id = 0;
        std::string text;
    };
    bool AppendMenu(unsigned flags, unsigned id = 0, const std::string& text = std::string());
    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    const std::vector<Item>& Items() const { return m_items; }

private:
    std::vector<Item> m_items;
};

class CWnd
{
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void EnableWindow(bool enable = true);
    bool IsWindowEnabled() const;
    void ShowWindow(int cmdShow);
    // The window's own visibility flag (WS_VISIBLE), whether or not its parent is shown.
    bool IsWindowVisible() const;
    int GetDlgCtrlID() const { return m_nID; }

    // Geometry in pixels: the window rectangle in screen coordinates, the client rectangle
    // from (0, 0), conversions between them, and moving within the parent's client area.
    void GetWindowRect(RECT* rect) const;
    void GetClientRect(RECT* rect) const;
    void ScreenToClient(RECT* rect) const;
    void ScreenToClient(POINT* point) const;
    void ClientToScreen(RECT* rect) const;
    void ClientToScreen(POINT* point) const;
    void MoveWindow(int x, int y, int width, int height, bool repaint = true);
    void MoveWindow(const RECT& rect, bool repaint = true);
    void SetFocus();
    // The window's icon, shown in its caption and by the desktop's task list; the big and the
    // small icon are one picture here, scaled as needed. Returns the previous icon.
    HICON SetIcon(HICON icon, bool bigIcon);
    HICON GetIcon(bool bigIcon) const;
    void Invalidate(bool erase = true);
    void UpdateWindow();
    CWnd* GetParent() const { return m_pParent; }
    void SetParentWnd(CWnd* parent) { m_pParent = parent; }

    // Routes a message through this window's message map, falling back to the default
    // handling; WM_COMMAND takes (id, code), WM_SYSCOMMAND nCode, WM_HSCROLL nCode/nPos/pWnd.
    void SendMessage(const MessageArgs& args);
    void SendCommand(int id, int code = BN_CLICKED);

    // Called for every keyboard message of the window before it is dispatched; a window may
    // change the message (the key). True means the message was handled and goes no further.
    virtual bool PreTranslateMessage(MSG* msg);

    virtual BOOL DestroyWindow();

    // The widget that shows this object, or nullptr while none is attached.
    QWidget* GetWidget() const { return m_pWidget; }
    bool HasWindow() const { return m_pWidget != nullptr; }
    // Attaches a widget and shows the object's state there; nullptr detaches.
    void Attach(QWidget* widget, int id);
    // Attaches an existing widget whose state (text, checks, ranges...) becomes the object's.
    void SubclassWidget(QWidget* widget, int id);
    // Keeps the widget's last state in the object and lets the widget go.
    void Detach();

    // The character handler (WM_CHAR); the default lets the control process the character.
    virtual void OnChar(unsigned ch, unsigned repeatCount, unsigned flags);
    // Message handlers with their default processing; classes map or override them.
    virtual void OnHScroll(unsigned nSBCode, unsigned nPos, CWnd* pScrollBar);
    virtual void OnSysCommand(unsigned nID, long lParam);
    virtual void OnClose();
    virtual void OnDestroy();
    virtual void OnPaint();
    // While the window paints itself (in its OnPaint, for a paint of the window): its client
    // rectangle, where client (0, 0) lies in the window, and true. False otherwise; a window
    // that paints itself (CScrollWnd) overrides it.
    virtual bool GetPaintArea(RECT* client, POINT* origin) const { return false; }

    // Lets the control's own processing handle the message being dispatched.
    void Default() { m_bDefaultRequested = true; }
    // The runtime's side of Default(): clears the flag and tells whether it was set.
    bool TakeDefaultRequest()
    {
        const bool requested = m_bDefaultRequested;
        m_bDefaultRequested = false;
        return requested;
    }

protected:
    virtual const CMessageMap* GetMessageMap() const;
    // Default processing of a command (WM_COMMAND) that no map entry took.
    virtual void OnUnmappedCommand(int id, int code);

    // Pushes the object's state into the attached widget; controls override it.
    virtual void SyncToWidget();
    // Reads the widget's state into the object.
    virtual void SyncFromWidget() const;

    mutable std::string m_strText;
    bool m_bEnabled = true;
    bool m_bVisible = true;
    int m_nID = 0;
    QWidget* m_pWidget = nullptr;
    CWnd* m_pParent = nullptr;

private:
    void WatchWidget();
    struct Link;
    Link* m_pLink = nullptr; // owned; the connection that forgets a destroyed widget
    bool m_bDefaultRequested = false;
    HICON m_hBigIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
};

class CStatic : public CWnd
{
};

class CButton : public CWnd
{
public:
    // BST_UNCHECKED 0, BST_CHECKED 1, BST_INDETERMINATE 2
    int GetCheck() const;
    // Sets the state without a click notification.
    void SetCheck(int check);

protected:
    void SyncToWidget() override;
    void SyncFromWidget() const override;

private:
    mutable int m_nCheck = 0;
};

class CEdit : public CWnd
{
public:
    void SetReadOnly(bool readOnly = true);
    bool IsReadOnly() const;
    void SetSel(int start, int end);

protected:
    void SyncToWidget() override;
    void SyncFromWidget() const override;

private:
    mutable bool m_bReadOnly = false;
};

// A slider (trackbar): range 0 to 100 until set; programmatic changes send no notification.
class CSliderCtrl : public CWnd
{
public:
    void SetRange(int minimum, int maximum, bool redraw = false);
    void SetRangeMin(int minimum, bool redraw = false);
    void SetRangeMax(int maximum, bool redraw = false);
    int GetRangeMin() const;
    int GetRangeMax() const;
    void SetPos(int pos);
    int GetPos() const;
    void SetPageSize(int size);
    void SetLineSize(int size);

protected:
    void SyncToWidget() override;
    void SyncFromWidget() const override;

private:
    mutable int m_nMin = 0;
    mutable int m_nMax = 100;
    mutable int m_nPos = 0;
};

class CProgressCtrl : public CWnd
{
public:
    void SetRange32(int lower, int upper);
    void SetRange(int lower, int upper) { SetRange32(lower, upper); }
    void GetRange(int& lower, int& upper) const
    {
        lower = m_nLower;
        upper = m_nUpper;
    }
    int SetStep(int step);
    // Advances by the step, wrapping to the lower bound past the upper one; returns the
    // previous position.
    int StepIt();
    int SetPos(int pos);
    int GetPos() const { return m_nPos; }

protected:
    void SyncToWidget() override;
    void SyncFromWidget() const override;

private:
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nStep = 10;
    int m_nPos = 0;
};

constexpr int CB_ERR = -1;

class CComboBox : public CWnd
{
public:
    int AddString(const std::string& text);
    // Inserts at index (-1: at the end) without sorting; returns the index.
    int InsertString(int index, const std::string& text);
    int DeleteString(int index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    // Selects index (-1 clears the selection) without a notification; CB_ERR when out of range.
    int SetCurSel(int index);
    std::string GetLBText(int index) const;

protected:
    void SyncToWidget() override;
    void SyncFromWidget() const override;

private:
    mutable std::vector<std::string> m_items;
    mutable int m_nCurSel = -1;
};

// A link control: its text marks the links with <a>...</a>; a click sends NM_CLICK.
class CLinkCtrl : public CWnd
{
};
