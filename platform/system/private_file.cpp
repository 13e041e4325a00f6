/*
 * Replaces a private file through a temporary sibling that is renamed over it: on Unix with raw
 * descriptors, so mode, flushing and clean-up are under direct control, elsewhere with QSaveFile's
 * own temporary file and commit.
 */
#include "platform/system/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace solv::system {

namespace {

bool fail(QString* error, const QString& reason) {
    if (error) *error = reason;
    return false;
}

// Created with its final mode, so the folder is never open to others, not even briefly.
bool ensureFolder(const QString& folder, QString* error) {
    // An existing folder is used as it is; its mode is neither checked nor changed.
    if (QFileInfo::exists(folder)) return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent) ||
        !QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        return fail(error, QStringLiteral("cannot create the folder %1").arg(folder));
    }
    return true;
}

}  // namespace

bool writePrivateFile(const QString& path, const QByteArray& content, QString* error) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!ensureFolder(folder, error)) return false;
#ifdef Q_OS_UNIX
    const QByteArray target = QFile::encodeName(path);
    // A random suffix with O_EXCL keeps two writers, or a leftover file, from sharing one
    // temporary; O_NOFOLLOW refuses a symlink at that name.
    const QByteArray temporary =
        target + ".tmp-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(error, qt_error_string(errno));
    int failure = ::fchmod(fd, 0600) == 0 ? 0 : errno;  // whatever the umask
    // failure keeps the first errno; once it is set, later steps are skipped but close still runs,
    // so the descriptor never leaks.
    qsizetype written = 0;
    while (!failure && written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as EIO, so the loop cannot spin without progress.
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
        } else {
            written += n;
        }
    }
    if (!failure && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && !failure) failure = errno;
    // The temporary sits in the same folder, so rename swaps the whole file atomically on one
    // filesystem.
    if (!failure && ::rename(temporary.constData(), target.constData()) != 0) failure = errno;
    if (failure) {
        ::unlink(temporary.constData());
        return fail(error, qt_error_string(failure));
    }
    // The rename is durable only once the folder's entry is on disk too.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failure to open or flush the folder goes unreported: the new content is already in place.
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
#else
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(content) != content.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(error, reason);
    }
    if (!file.commit()) return fail(error, file.errorString());
    return true;
#endif
}

}  // namespace solv::system
