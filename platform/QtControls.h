// Inside the platform layer only: how a control's text and state live in its Qt widget.
#pragma once
#include <QString>

#include <string>

class QWidget;

inline QString ToQString(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::string FromQString(const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

// The text of a link control ("Visit <a>our page</a>") as rich text whose links carry their
// index as their target.
QString LinkMarkupToHtml(const std::string& markup);
// The markup with its <a> tags removed: the text a reader sees.
std::string LinkMarkupToPlain(const std::string& markup);

// Sets and reads the text that a control shows (label, edit, button, group box, link, window
// title). Setting an edit's text always notifies its text-changed listeners, also when the
// text stays the same.
void SetWidgetText(QWidget* widget, const std::string& text);
std::string GetWidgetText(const QWidget* widget);
