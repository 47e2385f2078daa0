// lngtool: packs an editable UTF-8 language source into a .lng file, and unpacks a .lng
// file back into text for translators.
//
//   lngtool pack [--strict] SOURCE OUTPUT.lng   exit 1 on unreadable or non-UTF-8 input,
//                                               or, with --strict, on any warning
//   lngtool unpack INPUT.lng OUTPUT             exit 1 when INPUT is not a packed text
//
// Packing drops a byte-order mark, makes every line end CR LF and reports lines the
// client would ignore or lose. Outputs are replaced only when complete.
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cstdio>
#include <optional>

#include "client/language/language_text.h"
#include "client/util/bytes.h"
#include "common/file_io.h"
#include "common/storage.h"

namespace {

void complain(const QString& text) { std::fprintf(stderr, "lngtool: %s\n", qPrintable(text)); }

std::optional<QByteArray> readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        complain(QStringLiteral("cannot read %1").arg(path));
        return std::nullopt;
    }
    return file.readAll();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    const QByteArray native = QFile::encodeName(path);
    ravizo::createFolders(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString());
    ravizo::TempFileWriter out;
    if (out.open(native.toStdString()) &&
        out.write({bytes.constData(), std::size_t(bytes.size())}) && out.commit(true))
        return true;
    complain(QStringLiteral("cannot write %1").arg(path));
    return false;
}

int pack(const QString& source, const QString& output, bool strict) {
    auto bytes = readAll(source);
    if (!bytes) return 1;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = ravizo::client::normalizeLanguageSource(decoder.decode(*bytes));
    if (decoder.hasError()) {
        complain(QStringLiteral("%1 is not UTF-8").arg(source));
        return 1;
    }
    const QStringList problems = ravizo::client::checkLanguageText(text);
    for (const QString& problem : problems) complain(source + QStringLiteral(": ") + problem);
    if (strict && !problems.isEmpty()) return 1;
    QByteArray packed = ravizo::client::toUtf8Bytes(text);
    if (!ravizo::client::packBytes(packed)) return 1;
    return writeAll(output, packed) ? 0 : 1;
}

int unpack(const QString& input, const QString& output) {
    auto bytes = readAll(input);
    if (!bytes) return 1;
    if (!ravizo::client::unpackBytes(*bytes)) {
        complain(QStringLiteral("%1 is not a packed language file").arg(input));
        return 1;
    }
    return writeAll(output, ravizo::client::fromUtf8Bytes(*bytes).toUtf8()) ? 0 : 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: lngtool pack [--strict] SOURCE OUTPUT.lng\n"
                 "       lngtool unpack INPUT.lng OUTPUT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (args.size() == 3 && args[0] == QLatin1String("unpack")) return unpack(args[1], args[2]);
    if (!args.isEmpty() && args[0] == QLatin1String("pack")) {
        const bool strict = args.size() == 4 && args[1] == QLatin1String("--strict");
        if (args.size() == 3 || strict)
            return pack(args[args.size() - 2], args[args.size() - 1], strict);
    }
    return usage();
}
