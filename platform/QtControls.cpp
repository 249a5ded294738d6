// How a control's text lives in its Qt widget: link markup, and the one setter and getter of
// every widget kind's text.
#include "platform/QtControls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWidget>

// Each "<a…>text</a>" becomes an anchor whose href is its ordinal, attributes dropped: "See <a
// x>here</a>." gives "See <a href=\"0\">here</a>.". All other text is HTML-escaped; an unclosed
// "<a" leaves the rest as escaped plain text.
QString LinkMarkupToHtml(const std::string& markup)
{
    const QString text = ToQString(markup);
    QString html;
    int link = 0;
    int pos = 0;
    while (pos < text.size()) {
        const int open = text.indexOf(QStringLiteral("<a"), pos, Qt::CaseInsensitive);
        if (open < 0) {
            html += text.mid(pos).toHtmlEscaped();
            break;
        }
        const int openEnd = text.indexOf(QLatin1Char('>'), open);
        const int close = openEnd < 0 ? -1 : text.indexOf(QStringLiteral("</a>"), openEnd, Qt::CaseInsensitive);
        if (close < 0) {
            html += text.mid(pos).toHtmlEscaped();
            break;
        }
        html += text.mid(pos, open - pos).toHtmlEscaped();
        html += QStringLiteral("<a href=\"%1\">").arg(link++);
        html += text.mid(openEnd + 1, close - openEnd - 1).toHtmlEscaped();
        html += QStringLiteral("</a>");
        pos = close + 4;
    }
    return html;
}

std::string LinkMarkupToPlain(const std::string& markup)
{
    QString text = ToQString(markup);
    // Removes opening and closing tags case-insensitively and keeps the link text between them.
    text.remove(QRegularExpression(QStringLiteral("</?a[^>]*>"), QRegularExpression::CaseInsensitiveOption));
    return FromQString(text);
}

void SetWidgetText(QWidget* widget, const std::string& text)
{
    if (!widget)
        return;
    const QString q = ToQString(text);
    // A widget flagged vxLink stores the raw markup in vxMarkup so GetWidgetText returns it
    // unchanged; only a QLabel also displays it as HTML.
    if (widget->property("vxLink").toBool()) {
        widget->setProperty("vxMarkup", q);
        if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(LinkMarkupToHtml(text));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(q);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        if (edit->text() == q)
            Q_EMIT edit->textChanged(q); // the platform notifies a text change on every set
        else
            edit->setText(q);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(q);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(q);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // A non-editable combo box ignores the text.
        if (combo->isEditable())
            combo->setEditText(q);
    } else {
        // Any other widget kind takes the text as its window title.
        widget->setWindowTitle(q);
    }
}

// Checks widget kinds in the same order as SetWidgetText, so text set reads back from the same
// place; a combo box gives its current text, editable or not.
std::string GetWidgetText(const QWidget* widget)
{
    if (!widget)
        return std::string();
    if (widget->property("vxLink").toBool())
        return FromQString(widget->property("vxMarkup").toString());
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return FromQString(label->text());
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return FromQString(edit->text());
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return FromQString(button->text());
    if (auto* group = qobject_cast<const QGroupBox*>(widget))
        return FromQString(group->title());
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return FromQString(combo->currentText());
    return FromQString(widget->windowTitle());
}
