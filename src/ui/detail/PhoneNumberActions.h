#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace glimmerdeck::ui {

// What the detail view offers for a telephone number opened while it is shown: a prompt "Contact
// <number>" with the choices "Call", "Text" and "Cancel", and the addresses the first two open.
class PhoneNumberActions {
public:
    // The number a tel address names ("tel:<number>" or "tel://<number>", the scheme in any case):
    // its number part, cut before any parameter (";ext=…") and without query or fragment, keeping
    // only digits, a leading "+" and the visual separators "-", ".", "(" and ")". None for another
    // scheme or a number without digits. It takes the address as received, as text: a QUrl reads
    // "tel://5551234" as a host and has already rewritten it as the IPv4 address 0.84.180.130.
    static std::optional<PhoneNumberActions> fromTelAddress(const QString& address);

    QString number() const { return m_number; }
    // "Contact " followed by the number.
    QString message() const;
    // "tel:" followed by the number.
    QUrl callUrl() const;
    // "sms:" followed by the number.
    QUrl textUrl() const;

    static QString callTitle();
    static QString textTitle();
    static QString cancelTitle();

private:
    explicit PhoneNumberActions(QString number) : m_number(std::move(number)) {}

    QString m_number;
};

} // namespace glimmerdeck::ui
