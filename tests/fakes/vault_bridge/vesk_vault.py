"""The vault file of the stand-in.

    "VESK" 01 02 00 01 | file id (16) | chunk size (u32) | plain size (u64) | type length (u8) | type (64)
    then the chunks: AES-GCM of each CHUNK_SIZE bytes of video, the last one flagged final.

Each chunk is bound to the file id, the chunk size, its number and the final flag, so chunks cannot be
moved, dropped or swapped between files, and a cut-off file fails at its end. The plain size and the
media type are not authenticated: the size is checked against the chunks, the type only labels replies.
"""

import os
import struct

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

import telegram_crypto

SIGNATURE = b"VESK\x01\x02\x00\x01"
CHUNK_SIZE = 256 * 1024
FILE_ID_BYTES = 16
MIME_BYTES = 64
TAG = telegram_crypto.TAG_BYTES
SEALED_CHUNK = CHUNK_SIZE + TAG
_FIXED = struct.Struct(">8s16sI")
_PLAIN_SIZE = struct.Struct(">Q")
PLAIN_SIZE_OFFSET = _FIXED.size
HEADER_SIZE = _FIXED.size + _PLAIN_SIZE.size + 1 + MIME_BYTES


class VaultError(Exception):
    """A file that is not a vault file of this key, or is damaged."""


def header(file_id, plain_size=0, mime_type=""):
    mime = mime_type.encode("ascii", "replace")[:MIME_BYTES]
    return (_FIXED.pack(SIGNATURE, file_id, CHUNK_SIZE) + _PLAIN_SIZE.pack(plain_size) + bytes([len(mime)])
            + mime.ljust(MIME_BYTES, b"\0"))


def chunk_aad(file_id, index, final):
    return _FIXED.pack(SIGNATURE, file_id, CHUNK_SIZE) + index.to_bytes(8, "big") + (b"\1" if final else b"\0")


def seal_chunk(cipher, file_id, index, plain, final):
    return cipher.encrypt(telegram_crypto.chunk_nonce(index), plain, chunk_aad(file_id, index, final))


def seal_chunk_into(key, file_id, index, parts, final, out):
    """seal_chunk of the parts joined, written into `out` (a writable view of exactly the sealed
    length) without joining them: the parts may be views of a larger body."""
    encryptor = Cipher(algorithms.AES(key), modes.GCM(telegram_crypto.chunk_nonce(index))).encryptor()
    encryptor.authenticate_additional_data(chunk_aad(file_id, index, final))
    position = 0
    for part in parts:
        if len(part):
            position += encryptor.update_into(part, out[position:])
    encryptor.finalize()
    if position + TAG != len(out):
        raise ValueError("the parts do not fill the chunk")
    out[position:] = encryptor.tag


def finish_header(handle, plain_size, mime_type):
    """Writes the plain size and the media type into the header of an open file."""
    mime = mime_type.encode("ascii", "replace")[:MIME_BYTES]
    handle.seek(PLAIN_SIZE_OFFSET)
    handle.write(_PLAIN_SIZE.pack(plain_size) + bytes([len(mime)]) + mime.ljust(MIME_BYTES, b"\0"))


def fsync_folder(path):
    fd = os.open(os.path.dirname(path) or ".", os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


class Writer:
    """Writes a whole vault file at once, from any number of pieces of plain video."""

    def __init__(self, path, device_key, mime_type):
        self.path = path
        self.mime_type = mime_type
        self.file_id = os.urandom(FILE_ID_BYTES)
        self.cipher = telegram_crypto.chunk_cipher(device_key, self.file_id)
        self.handle = open(path, "wb")
        self.handle.write(header(self.file_id))
        self.pending = bytearray()
        self.index = 0
        self.size = 0

    def write(self, data):
        self.pending += data
        self.size += len(data)
        # The last chunk is kept back until the end, which flags it final.
        while len(self.pending) > CHUNK_SIZE:
            self.handle.write(seal_chunk(self.cipher, self.file_id, self.index, bytes(self.pending[:CHUNK_SIZE]), False))
            del self.pending[:CHUNK_SIZE]
            self.index += 1

    def close(self):
        self.handle.write(seal_chunk(self.cipher, self.file_id, self.index, bytes(self.pending), True))
        finish_header(self.handle, self.size, self.mime_type)
        self.handle.flush()
        os.fsync(self.handle.fileno())
        self.handle.close()

    def abandon(self):
        self.handle.close()
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass


class Reader:
    """A vault file opened for reading: the header and the final chunk are checked at once, every
    other chunk when it is read."""

    def __init__(self, path, device_key):
        self.path = path
        try:
            self.handle = open(path, "rb")
        except OSError as error:
            raise VaultError("cannot open") from error
        try:
            head = self.handle.read(HEADER_SIZE)
            if len(head) != HEADER_SIZE:
                raise VaultError("short header")
            signature, self.file_id, chunk_size = _FIXED.unpack_from(head)
            if signature != SIGNATURE or chunk_size != CHUNK_SIZE:
                raise VaultError("not a vault file")
            (self.size,) = _PLAIN_SIZE.unpack_from(head, PLAIN_SIZE_OFFSET)
            mime_length = head[PLAIN_SIZE_OFFSET + _PLAIN_SIZE.size]
            start = PLAIN_SIZE_OFFSET + _PLAIN_SIZE.size + 1
            self.mime_type = head[start:start + min(mime_length, MIME_BYTES)].decode("ascii", "replace") \
                or "application/octet-stream"
            self.chunks = max(1, -(-self.size // CHUNK_SIZE))
            last = self.size - (self.chunks - 1) * CHUNK_SIZE
            if os.fstat(self.handle.fileno()).st_size != HEADER_SIZE + (self.chunks - 1) * SEALED_CHUNK + last + TAG:
                raise VaultError("length does not match")
            self.cipher = telegram_crypto.chunk_cipher(device_key, self.file_id)
            self.chunk(self.chunks - 1)
        except Exception:
            self.handle.close()
            raise

    def chunk(self, index):
        final = index == self.chunks - 1
        length = (self.size - index * CHUNK_SIZE if final else CHUNK_SIZE) + TAG
        sealed = os.pread(self.handle.fileno(), length, HEADER_SIZE + index * SEALED_CHUNK)
        try:
            return self.cipher.decrypt(telegram_crypto.chunk_nonce(index), sealed, chunk_aad(self.file_id, index, final))
        except Exception as error:
            raise VaultError("chunk %d does not authenticate" % index) from error

    def read(self, start, end):
        """The plain bytes start..end (exclusive), chunk by chunk."""
        position = start
        while position < end:
            index = position // CHUNK_SIZE
            plain = self.chunk(index)
            offset = position - index * CHUNK_SIZE
            piece = plain[offset:offset + (end - position)]
            if not piece:
                raise VaultError("read past the end")
            yield piece
            position += len(piece)

    def close(self):
        self.handle.close()


def seal_file(source_path, target_path, device_key, mime_type):
    """Converts a plain file into a vault file at target_path (replaced atomically)."""
    temporary = target_path + ".assembling"
    writer = Writer(temporary, device_key, mime_type)
    try:
        with open(source_path, "rb") as source:
            while True:
                block = source.read(4 * CHUNK_SIZE)
                if not block:
                    break
                writer.write(block)
        writer.close()
    except BaseException:
        writer.abandon()
        raise
    os.replace(temporary, target_path)
    fsync_folder(target_path)
    return writer.size
