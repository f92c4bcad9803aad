#pragma once

#include "core/LowOCRVisualWorkerResponse.h"
#include "core/WorkerContractJSON.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace glimmerdeck::descriptions::test {

// The scripted stand-in for the worker program (ScriptedVisualWorker.cpp, commands listed there).
inline QString scriptedWorkerPath() { return QStringLiteral(GLIMMERDECK_SCRIPTED_VISUAL_WORKER); }

// The script command that makes the worker print exactly these bytes.
inline QString writeCommand(const QByteArray& bytes) {
    return QStringLiteral("write ") + QString::fromLatin1(bytes.toHex());
}

// The reply line the real worker prints for `response`, without its final line feed.
inline QByteArray replyLineOf(const LowOCRVisualWorkerResponse& response) {
    const QByteArray json = QByteArray::fromStdString(nlohmann::ordered_json(response).dump());
    const auto& prefix = WorkerContractJSON::kReplyPrefix;
    return QByteArray(prefix.data(), qsizetype(prefix.size())) + json.toBase64();
}

// Writes the script to `path` and returns the path, which is the worker's first argument.
inline QString writeScript(const QString& path, const QStringList& commands) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(commands.join(QLatin1Char('\n')).toUtf8() + '\n');
    return path;
}

} // namespace glimmerdeck::descriptions::test
