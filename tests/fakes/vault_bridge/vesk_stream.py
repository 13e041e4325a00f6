"""Unfinished vault files kept next to their target: "<target>.part" holds the header and every
finished chunk, "<target>.part.tail" the sealed tail that does not fill a chunk yet, and
"<target>.part.state" the small bookkeeping. The tail file and the state file have two slots each:
an append writes the tail into the slot the committed state does not name, then the state into
its own other slot, numbered and checksummed, so that this one small write commits it and a bridge
killed at any moment resumes from the last reported size. (A rename over the state file made ext4
start writing the new file out at once, milliseconds an append.) Appends are not synced to the
disk (a killed process loses nothing the kernel holds); creating and finishing a file are.

A stream (mode "stream") knows its source's size and validator; a part (mode "part") grows without
them and is sealed at the end. Either is keyed by its path and its source id."""

import ctypes
import json
import os
import queue
import struct
import sys
import threading
import zlib

import telegram_crypto
import vesk_vault

_locks = {}
_locks_guard = threading.Lock()


def lock_for(path):
    """One lock per part path: one source's appends arrive one after another, other parts run freely."""
    with _locks_guard:
        return _locks.setdefault(os.path.abspath(path), threading.Lock())


def state_path(part_path):
    return part_path + ".state"


def tail_path(part_path):
    return part_path + ".tail"


# A slot holds a nonce and a sealed tail of less than a chunk, or a held-back full chunk.
TAIL_SLOT = telegram_crypto.NONCE_BYTES + vesk_vault.CHUNK_SIZE + telegram_crypto.TAG_BYTES


# A state slot: its number, the length and CRC-32 of its JSON, then the JSON.
STATE_SLOT = 4096
_STATE_HEAD = struct.Struct(">QII")


def _read_state(path):
    """The valid state slot with the highest number; ValueError when neither is valid."""
    with open(path, "rb") as handle:
        data = handle.read(2 * STATE_SLOT)
    best = None
    for start in (0, STATE_SLOT):
        slot = data[start:start + STATE_SLOT]
        if len(slot) < _STATE_HEAD.size:
            continue
        number, length, checksum = _STATE_HEAD.unpack_from(slot)
        text = slot[_STATE_HEAD.size:_STATE_HEAD.size + length]
        if number == 0 or len(text) != length or zlib.crc32(text) != checksum:
            continue
        if best is None or number > best[0]:
            best = (number, text)
    if best is None:
        raise ValueError("no valid state")
    state = json.loads(best[1])
    state["number"] = best[0]
    return state


def _write_state(path, state, sync=False):
    """Writes `state` into the slot its number picks, in place."""
    value = dict(state)
    number = value.pop("number")
    text = json.dumps(value).encode("utf-8")
    slot = _STATE_HEAD.pack(number, len(text), zlib.crc32(text)) + text
    if len(slot) > STATE_SLOT:
        raise OSError(0, "state too large")
    handle = os.open(path, os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        if os.pwrite(handle, slot, (number % 2) * STATE_SLOT) != len(slot):
            raise OSError(0, "short write")
        if sync:
            os.fsync(handle)
    finally:
        os.close(handle)


def _unlink(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


# The plain tail of each part this process last appended to, keyed by the state that names it, so
# that the next append neither reads nor decrypts it; a restarted bridge reads the tail file.
_tail_cache = {}
_tail_cache_guard = threading.Lock()
_TAIL_CACHE_PARTS = 16


def _remember_tail(part_path, key, plain):
    path = os.path.abspath(part_path)
    with _tail_cache_guard:
        _tail_cache.pop(path, None)
        _tail_cache[path] = (key, plain)
        while len(_tail_cache) > _TAIL_CACHE_PARTS:
            del _tail_cache[next(iter(_tail_cache))]


def _sync_file_range():
    if not sys.platform.startswith("linux"):
        return None
    try:
        call = ctypes.CDLL(None, use_errno=True).sync_file_range
    except (OSError, AttributeError):
        return None
    call.argtypes = [ctypes.c_int, ctypes.c_longlong, ctypes.c_longlong, ctypes.c_uint]
    return call


_SYNC_FILE_RANGE_WRITE = 2
_writeback_call = _sync_file_range()
_writeback_queue = queue.SimpleQueue()
_writeback_thread = None
_writeback_guard = threading.Lock()


def _write_back():
    while True:
        handle, offset, length = _writeback_queue.get()
        try:
            _writeback_call(handle, offset, length, _SYNC_FILE_RANGE_WRITE)
        finally:
            os.close(handle)


# Where each part's chunks not yet handed to the writeback thread begin. Handed over in batches:
# each hand-over wakes that thread, and it then competes for the interpreter with the appends.
_writeback_from = {}
_WRITEBACK_BATCH = 8 * 1024 * 1024


def _start_writeback(handle, part_path, offset, length):
    """Starts writing the chunks just written out to the disk, on a thread of its own, so that the
    sync of the finished file does not find the whole video still in memory. Nothing waits for it."""
    global _writeback_thread
    if _writeback_call is None:
        return
    path = os.path.abspath(part_path)
    start = min(_writeback_from.get(path, offset), offset)
    if offset + length - start < _WRITEBACK_BATCH:
        _writeback_from[path] = start
        return
    _writeback_from.pop(path, None)
    offset, length = start, offset + length - start
    with _writeback_guard:
        if _writeback_thread is None:
            _writeback_thread = threading.Thread(target=_write_back, name="writeback", daemon=True)
            _writeback_thread.start()
    _writeback_queue.put((os.dup(handle), offset, length))


def discard(part_path):
    with _tail_cache_guard:
        _tail_cache.pop(os.path.abspath(part_path), None)
    _writeback_from.pop(os.path.abspath(part_path), None)
    for path in (part_path, state_path(part_path), state_path(part_path) + ".tmp", tail_path(part_path)):
        _unlink(path)


class Pending:
    """The unfinished file of one part path."""

    def __init__(self, part_path, device_key, state):
        self.part_path = part_path
        self.device_key = device_key
        self.state = state
        self.file_id = bytes.fromhex(state["fileId"])

    @classmethod
    def load(cls, part_path, device_key):
        """The stored state, or None when there is none or it does not match the part file (the
        application deletes part files itself); a part file longer than the state is cut back."""
        try:
            state = _read_state(state_path(part_path))
            committed = vesk_vault.HEADER_SIZE + state["chunks"] * vesk_vault.SEALED_CHUNK
            length = os.path.getsize(part_path)
            tail_end = state["tailSlot"] * TAIL_SLOT + state["tailLength"]
            if state["tailLength"] and os.path.getsize(tail_path(part_path)) < tail_end:
                return None
        except (OSError, ValueError, KeyError, TypeError):
            return None
        if length < committed:
            return None
        if length > committed:
            os.truncate(part_path, committed)
        return cls(part_path, device_key, state)

    @classmethod
    def create(cls, part_path, device_key, mode, source_id, expected_size=-1, validator="", file_name="",
               mime_type=""):
        discard(part_path)
        file_id = os.urandom(vesk_vault.FILE_ID_BYTES)
        with open(part_path, "wb") as handle:
            handle.write(vesk_vault.header(file_id))
            handle.flush()
            os.fsync(handle.fileno())
        state = {
            "mode": mode, "sourceId": source_id, "expectedSize": expected_size, "validator": validator,
            "fileName": file_name, "mimeType": mime_type, "fileId": file_id.hex(), "chunks": 0, "size": 0,
            "tailSlot": 0, "tailLength": 0, "number": 1,
        }
        _write_state(state_path(part_path), state, sync=True)
        return cls(part_path, device_key, state)

    @property
    def size(self):
        return self.state["size"]

    def matches(self, mode, source_id):
        return self.state["mode"] == mode and self.state["sourceId"] == source_id

    def _tail_aad(self):
        return b"tail" + self.file_id + self.state["chunks"].to_bytes(8, "big")

    def _tail_key(self):
        state = self.state
        return self.file_id, state["number"], state["tailSlot"], state["tailLength"]

    def _tail(self):
        length = self.state["tailLength"]
        if not length:
            return b""
        cached = _tail_cache.get(os.path.abspath(self.part_path))
        if cached is not None and cached[0] == self._tail_key():
            return cached[1]
        with open(tail_path(self.part_path), "rb") as handle:
            sealed = os.pread(handle.fileno(), length, self.state["tailSlot"] * TAIL_SLOT)
        cipher = telegram_crypto.tail_cipher(self.device_key, self.file_id)
        nonce = sealed[:telegram_crypto.NONCE_BYTES]
        return cipher.decrypt(nonce, sealed[telegram_crypto.NONCE_BYTES:], self._tail_aad())

    def _write_tail(self, plain, slot):
        """Seals `plain` into `slot` of the tail file; answers its sealed length (0 for nothing)."""
        if not plain:
            return 0
        cipher = telegram_crypto.tail_cipher(self.device_key, self.file_id)
        nonce = os.urandom(telegram_crypto.NONCE_BYTES)
        sealed = cipher.encrypt(nonce, plain, self._tail_aad())
        handle = os.open(tail_path(self.part_path), os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            if os.pwritev(handle, [nonce, sealed], slot * TAIL_SLOT) != len(nonce) + len(sealed):
                raise OSError(0, "short write")
        finally:
            os.close(handle)
        return len(nonce) + len(sealed)

    def append(self, data):
        tail = self._tail()
        data = memoryview(data)
        chunks = self.state["chunks"]
        # A full chunk stays in the tail until more arrives: only the end knows which chunk is final.
        # A stream's expected size tells it sooner, so that a slice of whole chunks leaves no tail.
        count = max(0, (len(tail) + len(data) - 1) // vesk_vault.CHUNK_SIZE)
        expected = self.state["expectedSize"]
        size = self.state["size"] + len(data)
        if expected > 0 and size < expected:
            count = (len(tail) + len(data)) // vesk_vault.CHUNK_SIZE
        if count:
            # Sealed from views of the body into one buffer; the first chunk starts with the tail.
            key = telegram_crypto.chunk_key(self.device_key, self.file_id)
            sealed = memoryview(bytearray(count * vesk_vault.SEALED_CHUNK))
            used = vesk_vault.CHUNK_SIZE - len(tail)
            parts = [tail, data[:used]]
            for index in range(count):
                if index:
                    parts = [data[used:used + vesk_vault.CHUNK_SIZE]]
                    used += vesk_vault.CHUNK_SIZE
                out = sealed[index * vesk_vault.SEALED_CHUNK:(index + 1) * vesk_vault.SEALED_CHUNK]
                vesk_vault.seal_chunk_into(key, self.file_id, chunks + index, parts, False, out)
            rest = bytes(data[used:])
            handle = os.open(self.part_path, os.O_WRONLY)
            try:
                offset = vesk_vault.HEADER_SIZE + chunks * vesk_vault.SEALED_CHUNK
                if os.pwrite(handle, sealed, offset) != len(sealed):
                    raise OSError(0, "short write")
                _start_writeback(handle, self.part_path, offset, len(sealed))
            finally:
                os.close(handle)
            chunks += count
        else:
            rest = tail + data
        state = dict(self.state, chunks=chunks, size=size, number=self.state["number"] + 1)
        self.state = state
        # The committed state names the other slots, which stay as they are until this state is written.
        state["tailSlot"] = 1 - state["tailSlot"]
        state["tailLength"] = self._write_tail(rest, state["tailSlot"])
        _write_state(state_path(self.part_path), state)
        _remember_tail(self.part_path, self._tail_key(), rest)
        return state["size"]

    def plain_blocks(self):
        """The plain bytes held so far, for assembling several parts into one file."""
        cipher = telegram_crypto.chunk_cipher(self.device_key, self.file_id)
        with open(self.part_path, "rb") as handle:
            for index in range(self.state["chunks"]):
                handle.seek(vesk_vault.HEADER_SIZE + index * vesk_vault.SEALED_CHUNK)
                sealed = handle.read(vesk_vault.SEALED_CHUNK)
                yield cipher.decrypt(telegram_crypto.chunk_nonce(index), sealed,
                                     vesk_vault.chunk_aad(self.file_id, index, False))
        yield self._tail()

    def finish_into(self, target_path, mime_type):
        """Seals the tail as the final chunk and moves the file to target_path."""
        cipher = telegram_crypto.chunk_cipher(self.device_key, self.file_id)
        final = vesk_vault.seal_chunk(cipher, self.file_id, self.state["chunks"], self._tail(), True)
        with open(self.part_path, "r+b") as handle:
            handle.seek(vesk_vault.HEADER_SIZE + self.state["chunks"] * vesk_vault.SEALED_CHUNK)
            handle.write(final)
            handle.truncate()
            vesk_vault.finish_header(handle, self.state["size"], mime_type)
            handle.flush()
            os.fsync(handle.fileno())
        os.replace(self.part_path, target_path)
        vesk_vault.fsync_folder(target_path)
        discard(self.part_path)
        return self.state["size"]
