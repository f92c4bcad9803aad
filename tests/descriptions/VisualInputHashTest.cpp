#include "descriptions/VisualInputHash.h"
#include "descriptions/VisualSettingsFingerprint.h"
#include "descriptions/WorkerJPEG.h"
#include "library/QueryService.h"

#include "support/TestImages.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace glimmerdeck::descriptions {
namespace {

VisualSettingsFingerprint::Inputs sampleInputs() {
    return {
        .artifactSignature = QStringLiteral("LFM2.5-VL-450M-Q4_0.gguf:219000000:aa11,"
                                            "mmproj-LFM2.5-VL-450m-Q8_0.gguf:104000000:bb22"),
        .systemPrompt = QStringLiteral("Create one concrete retrieval sentence naming the depicted subjects."),
        .imagePrompt = QStringLiteral("Write one concrete retrieval sentence about the depicted subjects."),
        .acceptancePolicySignature = QStringLiteral("v1|minLength:12|refusals:cannot,unable"),
    };
}

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

const QRegularExpression lowerHex64(QStringLiteral("^[0-9a-f]{64}$"));

TEST(VisualSettingsFingerprint, JoinsTheNineEntriesInOrder) {
    const VisualSettingsFingerprint fingerprint(sampleInputs());
    // The artifact and acceptance signatures may hold "|" themselves, so the whole text is compared.
    const auto inputs = sampleInputs();
    const QString expected = QStringLiteral("model:LFM2.5-VL-450M|artifacts:") + inputs.artifactSignature +
                             QStringLiteral("|system:") + inputs.systemPrompt + QStringLiteral("|prompt:") +
                             inputs.imagePrompt +
                             QStringLiteral("|maxLongSide:512|maxTokens:64|temperature:0.1|thinking:false|sanitizer:") +
                             inputs.acceptancePolicySignature;
    EXPECT_EQ(fingerprint.text(), expected);
}

TEST(VisualSettingsFingerprint, SettingsHashIsTheLowerCaseSha256OfTheUtf8Text) {
    auto inputs = sampleInputs();
    inputs.systemPrompt += QStringLiteral(" Beschreibe präzise."); // non-ASCII must be hashed as UTF-8
    const VisualSettingsFingerprint fingerprint(inputs);
    EXPECT_TRUE(lowerHex64.match(fingerprint.settingsHash()).hasMatch()) << fingerprint.settingsHash().toStdString();
    EXPECT_EQ(fingerprint.settingsHash(), sha256Hex(fingerprint.text().toUtf8()));
    EXPECT_NE(fingerprint.settingsHash(), sha256Hex(fingerprint.text().toLatin1()));
}

TEST(VisualSettingsFingerprint, EveryInputChangesTheSettingsHash) {
    const VisualSettingsFingerprint base(sampleInputs());
    const std::vector<QString VisualSettingsFingerprint::Inputs::*> fields{
        &VisualSettingsFingerprint::Inputs::artifactSignature, &VisualSettingsFingerprint::Inputs::systemPrompt,
        &VisualSettingsFingerprint::Inputs::imagePrompt, &VisualSettingsFingerprint::Inputs::acceptancePolicySignature};
    for (const auto field : fields) {
        auto inputs = sampleInputs();
        inputs.*field += QStringLiteral("!");
        const VisualSettingsFingerprint changed(inputs);
        EXPECT_NE(changed.settingsHash(), base.settingsHash()) << changed.text().toStdString();
    }
    EXPECT_EQ(VisualSettingsFingerprint(sampleInputs()).settingsHash(), base.settingsHash());
}

TEST(VisualInputHash, SettingsHashThenDigestOfJpegAndFingerprint) {
    const VisualSettingsFingerprint fingerprint(sampleInputs());
    const auto jpeg = encodeWorkerJPEG(test::twoToneImage(512, 300));
    ASSERT_TRUE(jpeg);
    const QString hash = computeVisualInputHash(*jpeg, fingerprint.text());

    ASSERT_EQ(hash.size(), 129);
    EXPECT_EQ(hash.at(64), QLatin1Char(':'));
    EXPECT_TRUE(hash.startsWith(fingerprint.settingsHash() + QLatin1Char(':')));
    EXPECT_TRUE(lowerHex64.match(hash.mid(65)).hasMatch()) << hash.toStdString();
    EXPECT_EQ(hash.mid(65), sha256Hex(*jpeg + fingerprint.text().toUtf8()));
    EXPECT_NE(hash.mid(65), sha256Hex(*jpeg));
}

TEST(VisualInputHash, ADifferentPromptChangesBothHalves) {
    const auto jpeg = encodeWorkerJPEG(test::twoToneImage(400, 300));
    ASSERT_TRUE(jpeg);
    const QString before = computeVisualInputHash(*jpeg, VisualSettingsFingerprint(sampleInputs()).text());
    for (const auto field : {&VisualSettingsFingerprint::Inputs::systemPrompt,
                             &VisualSettingsFingerprint::Inputs::imagePrompt}) {
        auto inputs = sampleInputs();
        inputs.*field = QStringLiteral("Describe the picture in one plain sentence.");
        const VisualSettingsFingerprint changed(inputs);
        const QString after = computeVisualInputHash(*jpeg, changed.text());

        EXPECT_NE(after.left(64), before.left(64)) << changed.text().toStdString();
        EXPECT_NE(after.mid(65), before.mid(65)) << changed.text().toStdString();
        EXPECT_EQ(after.left(64), changed.settingsHash());
    }
}

TEST(VisualInputHash, ADifferentImageChangesOnlyTheSecondHalf) {
    const VisualSettingsFingerprint fingerprint(sampleInputs());
    const auto first = encodeWorkerJPEG(test::twoToneImage(400, 300, Qt::red, Qt::blue));
    const auto second = encodeWorkerJPEG(test::twoToneImage(400, 300, Qt::green, Qt::blue));
    ASSERT_TRUE(first && second);
    ASSERT_NE(*first, *second);
    const QString a = computeVisualInputHash(*first, fingerprint.text());
    const QString b = computeVisualInputHash(*second, fingerprint.text());
    EXPECT_EQ(a.left(65), b.left(65));
    EXPECT_NE(a.mid(65), b.mid(65));
}

TEST(VisualInputHash, ARecordKeyedByItMatchesTheCurrentSettingsOnly) {
    const auto jpeg = encodeWorkerJPEG(test::twoToneImage(350, 350));
    ASSERT_TRUE(jpeg);
    const VisualSettingsFingerprint current(sampleInputs());
    library::LowOCRVisualDescriptionRecord record;
    record.description = QStringLiteral("A red and blue panel.");
    record.modelID = library::LowOCRVisualDescriptionRecord::currentModelID;
    record.inputHash = computeVisualInputHash(*jpeg, current.text());
    EXPECT_TRUE(record.matchesCurrentSettings(current.settingsHash()));

    auto inputs = sampleInputs();
    inputs.artifactSignature.replace(QStringLiteral("aa11"), QStringLiteral("cc33"));
    EXPECT_FALSE(record.matchesCurrentSettings(VisualSettingsFingerprint(inputs).settingsHash()));
}

} // namespace
} // namespace glimmerdeck::descriptions
