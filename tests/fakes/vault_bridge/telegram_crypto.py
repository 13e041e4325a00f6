"""Keys of the vault stand-in: the device key from the application, and the keys derived from it
for one file (its chunks) and for the unfinished tail of a stream."""

import base64
import binascii
import functools

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

DEVICE_KEY_BYTES = 32
NONCE_BYTES = 12
TAG_BYTES = 16


def decode_device_key(text):
    """The 32-byte key from its standard base64 form; ValueError for anything else."""
    if not isinstance(text, str):
        raise ValueError("device key is not text")
    try:
        raw = base64.b64decode(text.encode("ascii"), validate=True)
    except (binascii.Error, UnicodeEncodeError) as error:
        raise ValueError("device key is not base64") from error
    if len(raw) != DEVICE_KEY_BYTES:
        raise ValueError("device key has the wrong length")
    return raw


def _derive(device_key, file_id, purpose):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=file_id, info=purpose).derive(device_key)


@functools.lru_cache(maxsize=64)
def chunk_key(device_key, file_id):
    """The key of one file's chunks; kept, as every append to the file needs it again."""
    return _derive(device_key, file_id, b"vesk chunk key")


@functools.lru_cache(maxsize=64)
def _tail_key(device_key, file_id):
    return _derive(device_key, file_id, b"vesk tail key")


def chunk_cipher(device_key, file_id):
    """AES-GCM for the chunks of one file; its nonces are chunk numbers, so the key is per file."""
    return AESGCM(chunk_key(device_key, file_id))


def tail_cipher(device_key, file_id):
    """AES-GCM for the tail kept beside an unfinished stream; random nonces, a key of its own."""
    return AESGCM(_tail_key(device_key, file_id))


def chunk_nonce(index):
    return b"\0\0\0\0" + index.to_bytes(8, "big")
