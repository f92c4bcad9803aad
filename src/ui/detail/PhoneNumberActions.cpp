/*
 * Reduces a tel address to a dialable number and builds the prompt's texts and the call and text
 * addresses from it. The constructor is private, so a number gets in through fromTelAddress, and
 * the other methods need no checks of their own.
 */
#include "ui/detail/PhoneNumberActions.h"

#include <QCoreApplication>

namespace glimmerdeck::ui {

namespace {

QString phoneNumberText(const char* text) { return QCoreApplication::translate("PhoneNumberActions", text); }

bool isPhoneNumberSeparator(QChar c) {
    return c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('(') || c == QLatin1Char(')');
}

} // namespace

std::optional<PhoneNumberActions> PhoneNumberActions::fromTelAddress(const QString& address) {
    // Read as "tel:<number>", so that the number is the path and never a host.
    QString text = address.trimmed();
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon > 0 && QStringView(text).sliced(colon + 1).startsWith(QLatin1String("//"))) text.remove(colon + 1, 2);
    const QUrl url(text);
    if (!url.isValid() || url.scheme() != QLatin1String("tel")) return std::nullopt;
    const QString written = url.path(QUrl::FullyDecoded).section(QLatin1Char(';'), 0, 0);
    QString number;
    bool hasDigit = false;
    // "tel:+1%20555-1234;ext=9" arrives here as "+1 555-1234" and leaves as "+1555-1234": the
    // space is dropped, and a plus after any kept character would be too. The explicit range
    // admits ASCII digits only, unlike QChar::isDigit.
    for (const QChar c : written) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            hasDigit = true;
            number += c;
        } else if ((c == QLatin1Char('+') && number.isEmpty()) || isPhoneNumberSeparator(c)) {
            number += c;
        }
    }
    if (!hasDigit) return std::nullopt;
    return PhoneNumberActions(number);
}

QString PhoneNumberActions::message() const { return phoneNumberText("Contact %1").arg(m_number); }

QUrl PhoneNumberActions::callUrl() const { return QUrl(QStringLiteral("tel:") + m_number, QUrl::StrictMode); }

QUrl PhoneNumberActions::textUrl() const { return QUrl(QStringLiteral("sms:") + m_number, QUrl::StrictMode); }

QString PhoneNumberActions::callTitle() { return phoneNumberText("Call"); }
QString PhoneNumberActions::textTitle() { return phoneNumberText("Text"); }
QString PhoneNumberActions::cancelTitle() { return phoneNumberText("Cancel"); }

} // namespace glimmerdeck::ui
