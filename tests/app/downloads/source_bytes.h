// The bytes tests/fakes/range_source.py serves for a source of `size` bytes at `version`.
#pragma once

#include <QByteArray>

namespace solv::downloads::testing {

inline QByteArray sourceBytes(qint64 size, int version = 1) {
    constexpr int kBlock = 251 * 64;
    QByteArray block(kBlock, Qt::Uninitialized);
    for (int i = 0; i < kBlock; ++i) block[i] = char((i * 7 + version * 31 + i / 251) % 256);
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() + kBlock <= size) bytes.append(block);
    bytes.append(block.left(size - bytes.size()));
    return bytes;
}

}  // namespace solv::downloads::testing
