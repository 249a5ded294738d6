// The notification wiring of the dialog runtime: the signals of a dialog's control widgets
// turned into the messages its message map sees (BN_CLICKED, EN_CHANGE, CBN_SELCHANGE and
// CBN_SELENDOK, WM_HSCROLL / WM_VSCROLL with their scroll codes, NM_CLICK of a link). Nothing
// is sent while the dialog's notifications are off (before OnInitDialog, after the window is
// released).
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "platform/DialogWindow.h"

// Wires each control in order by its widget type: buttons, line edits, combo boxes, sliders, and
// labels whose property vxLink is true. Any other widget gets no connection. Every connection has
// context as its receiver, so destroying that object drops them all. Each call adds a further set
// of connections.
void CDialog::ConnectNotifications()
{
    QObject* ctx = m_pImpl->context.get();
    for (QWidget* w : m_pImpl->order) {
        // The id is read once, here. A widget whose object name is not a number sends its
        // notifications with id 0.
        const int id = ControlId(w);
        auto send = [this, id](int code) {
            // The flag is read when the signal arrives, not when it is connected, so the wiring
            // can be done before notifications are turned on.
            if (!m_pImpl->notify)
                return;
            DispatchCommand(id, code);
        };
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // clicked comes from the user or from click(), not from setChecked, so checking a box
            // in code sends no BN_CLICKED.
            QObject::connect(b, &QAbstractButton::clicked, ctx, [send] { send(BN_CLICKED); });
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // textChanged also fires for text set in code, so filling the edit while notifications
            // are on sends EN_CHANGE too.
            QObject::connect(e, &QLineEdit::textChanged, ctx, [send] { send(EN_CHANGE); });
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // activated comes only from the user's choice, even when the same item is chosen
            // again. The two codes go out in this order.
            QObject::connect(c, &QComboBox::activated, ctx, [send] {
                send(CBN_SELCHANGE);
                send(CBN_SELENDOK);
            });
        } else if (auto* s = qobject_cast<QSlider*>(w)) {
            // The action comes before the value changes: it gives the scroll code of the change.
            QObject::connect(s, &QAbstractSlider::actionTriggered, ctx, [this](int action) {
                switch (action) {
                case QAbstractSlider::SliderSingleStepAdd:
                    m_pImpl->pendingScroll = SB_LINEDOWN;
                    break;
                case QAbstractSlider::SliderSingleStepSub:
                    m_pImpl->pendingScroll = SB_LINEUP;
                    break;
                case QAbstractSlider::SliderPageStepAdd:
                    m_pImpl->pendingScroll = SB_PAGEDOWN;
                    break;
                case QAbstractSlider::SliderPageStepSub:
                    m_pImpl->pendingScroll = SB_PAGEUP;
                    break;
                case QAbstractSlider::SliderToMinimum:
                    m_pImpl->pendingScroll = SB_TOP;
                    break;
                case QAbstractSlider::SliderToMaximum:
                    m_pImpl->pendingScroll = SB_BOTTOM;
                    break;
                default:
                    // Dragging (SliderMove) and any other action count as thumb tracking.
                    m_pImpl->pendingScroll = SB_THUMBTRACK;
                    break;
                }
            });
            // The position is the slider's value when the signal arrives. The orientation at that
            // moment picks WM_HSCROLL or WM_VSCROLL.
            auto scroll = [this, id, s](unsigned code) {
                if (!m_pImpl->notify)
                    return;
                MessageArgs args;
                args.message = s->orientation() == Qt::Horizontal ? WM_HSCROLL : WM_VSCROLL;
                args.nCode = code;
                args.nPos = static_cast<unsigned>(s->value());
                args.pWnd = GetDlgItem(id);
                args.id = id;
                DispatchFromWindow(args);
            };
            QObject::connect(s, &QAbstractSlider::valueChanged, ctx, [this, scroll] {
                // Takes the code left by the last action and resets it, so a change with no action
                // before it, as from setValue, reports SB_THUMBTRACK. Example: a SliderPageStepAdd
                // action stores SB_PAGEDOWN, then valueChanged sends it with the new value.
                const unsigned code = static_cast<unsigned>(m_pImpl->pendingScroll);
                m_pImpl->pendingScroll = SB_THUMBTRACK;
                scroll(code);
            });
            // SB_ENDSCROLL follows only the release of a dragged handle. Steps by key or by a page
            // click end without it.
            QObject::connect(s, &QAbstractSlider::sliderReleased, ctx, [scroll] { scroll(SB_ENDSCROLL); });
        } else if (auto* label = qobject_cast<QLabel*>(w); label && label->property("vxLink").toBool()) {
            QObject::connect(label, &QLabel::linkActivated, ctx, [this, id](const QString&) {
                if (!m_pImpl->notify)
                    return;
                // header and result live on this stack frame, so the handler may use them only
                // during DispatchFromWindow.
                NMHDR header;
                header.hwndFrom = GetDlgItem(id);
                header.idFrom = id;
                header.code = NM_CLICK;
                LRESULT result = 0;
                MessageArgs args;
                args.message = WM_NOTIFY;
                args.id = id;
                args.code = NM_CLICK;
                args.pNMHDR = &header;
                args.pResult = &result;
                DispatchFromWindow(args);
            });
        }
    }
}
