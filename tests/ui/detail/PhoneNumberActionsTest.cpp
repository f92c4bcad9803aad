// The choices offered for a tel address: the number is read from the parsed address and keeps
// phone characters only, so neither the scheme's own text nor a query or parameter reaches the
// prompt or the addresses that calling and texting open; a number of digits alone stays digits
// (a URL host would have turned it into an IPv4 address).
#include "ui/detail/PhoneNumberActions.h"

#include <gtest/gtest.h>

namespace glimmerdeck::ui::test {
namespace {

TEST(PhoneNumberActionsTest, ReadsTheNumberAndBuildsTheCallAndTextAddresses) {
    const struct {
        const char* url;
        const char* number;
    } cases[] = {
        {"tel://5551234", "5551234"},
        {"tel:+1-201-555-0123", "+1-201-555-0123"},
        {"TEL:+1-201-555-0123", "+1-201-555-0123"},
        {"tel://123?body=x", "123"},
        {"tel:555#section", "555"},
        {"tel:+1-201-555-0123;ext=456", "+1-201-555-0123"},
        {"tel:(201) 555.0123", "(201)555.0123"},
        {"tel:%2B44%2020%207946", "+44207946"},
        {"tel:1+2", "12"},
        {"tel://+49/30", "+4930"},
        {" tel:555 ", "555"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<PhoneNumberActions> actions = PhoneNumberActions::fromTelAddress(QString::fromUtf8(c.url));
        ASSERT_TRUE(actions);
        const QString number = QString::fromUtf8(c.number);
        EXPECT_EQ(actions->number(), number);
        EXPECT_EQ(actions->message(), QStringLiteral("Contact ") + number);
        ASSERT_TRUE(actions->callUrl().isValid()) << actions->callUrl().errorString().toStdString();
        EXPECT_EQ(actions->callUrl().toString(), QStringLiteral("tel:") + number);
        ASSERT_TRUE(actions->textUrl().isValid()) << actions->textUrl().errorString().toStdString();
        EXPECT_EQ(actions->textUrl().toString(), QStringLiteral("sms:") + number);
        EXPECT_TRUE(actions->textUrl().query().isEmpty());
    }
}

TEST(PhoneNumberActionsTest, OffersNothingWithoutATelNumber) {
    for (const char* url : {"tel:", "tel://", "tel://abc", "tel:;ext=12", "tel:+-", "sms:5551234", "mailto:a@b.example",
                            "https://example.com/tel:123"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(PhoneNumberActions::fromTelAddress(QString::fromUtf8(url)));
    }
}

TEST(PhoneNumberActionsTest, NamesTheChoicesInOrder) {
    EXPECT_EQ(PhoneNumberActions::callTitle(), QStringLiteral("Call"));
    EXPECT_EQ(PhoneNumberActions::textTitle(), QStringLiteral("Text"));
    EXPECT_EQ(PhoneNumberActions::cancelTitle(), QStringLiteral("Cancel"));
}

} // namespace
} // namespace glimmerdeck::ui::test
