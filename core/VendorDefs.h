#pragma once

#include <p11-kit/pkcs11.h>

// Object classes, attributes, flags and values that the Kestrova PKCS #11 module defines
// beyond the standard. The program, the simulated module and the tests all take them from
// here. Numbers are CK_ULONG values; flags are one CK_BBOOL byte; the policy attributes are
// single bytes (the module hands them out as such), except the character list.

// Object classes.
constexpr CK_OBJECT_CLASS CKO_KV_CERTIFICATE_MIRROR = 0x80000002UL;  // CKA_VALUE: DER certificate, CKA_ID
constexpr CK_OBJECT_CLASS CKO_KV_PIN = 0x80000003UL;                  // one per PIN kind
constexpr CK_OBJECT_CLASS CKO_KV_PROFILE = 0x80000004UL;              // CKA_LABEL: the token's profile name

// Attributes of the PIN object.
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_TRIES_LEFT = 0x80000002UL;     // number
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_MAX_TRIES = 0x80000003UL;      // number
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_ENROLLED = 0x80000004UL;       // flag; of a fingerprint entry: enrolled
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_SECOND_FLAG = 0x80000005UL;    // flag
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_COUNT_LOW = 0x80000007UL;      // flag
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_FINAL_TRY = 0x80000008UL;      // flag
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_LOCKED = 0x80000009UL;         // flag
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_TO_BE_CHANGED = 0x8000000AUL;  // flag: still the transport value
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_LAST_CHANGE = 0x8000000BUL;    // CK_DATE; "00000000" when none
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_ON_PIN_PAD = 0x8000000EUL;     // flag
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_KIND = 0x8000000FUL;           // number, see KV_PIN_KIND_*
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_INITIALIZED = 0x80000010UL;    // flag
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_TYPE = 0x80000012UL;           // number, see KV_PIN_TYPE_*
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_MIN_LEN = 0x8000001AUL;        // number, bytes
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_MAX_LEN = 0x8000001BUL;        // number, bytes
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_SELECT = 0x8000001CUL;         // flag, written before C_SetPIN / SO C_Login
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PIN_TIMEOUT = 0x8000001DUL;        // number, seconds; (CK_ULONG)-1 = disabled

// Attribute of the profile object: the profile that names the token has index 0.
constexpr CK_ATTRIBUTE_TYPE CKA_KV_PROFILE_INDEX = 0x80000014UL;  // number

// Attributes of the off-line unlock credential (PIN kind KV_PIN_KIND_OFFLINE_CREDENTIAL).
constexpr CK_ATTRIBUTE_TYPE CKA_KV_CHALLENGE_CR = 0x80000015UL;   // "3DES ECB Challenge/Response", at most 256 bytes
constexpr CK_ATTRIBUTE_TYPE CKA_KV_CHALLENGE_WCR = 0x80000016UL;  // "3DES ECB Witness/Challenge/Response"
constexpr CK_ATTRIBUTE_TYPE CKA_KV_RESPONSE = 0x80000017UL;       // written: the helpdesk's response

// Token PIN policy, on a PIN object of type KV_PIN_TYPE_POLICY.
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_IN_FORCE = 0x8000001EUL;            // flag
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_VERSION = 0x8000001FUL;             // 1 byte: 1, 2 or 3
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_P1_THRESHOLD = 0x80000020UL;        // 1 byte
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_P1_CASE_SENSITIVE = 0x80000021UL;   // 1 byte
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_P2_NB_CLASS = 0x80000022UL;         // 1 byte
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_P2_POP_MIN = 0x80000023UL;          // 1 byte
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_P2_MIN_LEN = 0x80000024UL;          // 1 byte
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_P3_THRESHOLD = 0x80000025UL;        // 1 byte
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_P3_HISTORY_SIZE = 0x80000026UL;     // 1 byte; 255 = as many as the card holds
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_P3_CASE_INSENSITIVE = 0x80000027UL; // 1 byte
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_P3_LENGTH_NORMALIZE = 0x80000028UL; // 1 byte
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_P4_CHAR_LIST = 0x80000029UL;        // byte string
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_OFFENDING_CHAR = 0x8000002BUL;      // 1 byte
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_ENABLED = 0x8000002CUL;             // 1 byte, version 2 and up
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_P2_CLASS_MASK = 0x8000002DUL;       // 1 byte, version 2 and up
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_P1_FULL_PIN_CHECK = 0x8000002FUL;   // 1 byte, version 3
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_P3_STRICT_ONLY = 0x80000030UL;      // 1 byte, version 3
constexpr CK_ATTRIBUTE_TYPE CKA_KV_POLICY_P4_IS_WHITE_LIST = 0x80000031UL;    // 1 byte, version 3

// Slot flag: the module cannot tell whether the reader holds a token.
constexpr CK_FLAGS CKF_KV_SLOT_UNDETERMINED = 0x80000000UL;

// PIN kinds (values of CKA_KV_PIN_KIND).
constexpr CK_ULONG KV_PIN_KIND_PUK = 1;        // the security officer's PIN
constexpr CK_ULONG KV_PIN_KIND_USER = 2;
constexpr CK_ULONG KV_PIN_KIND_FINGER_FIRST = 3;
constexpr CK_ULONG KV_PIN_KIND_FINGER_LAST = 12;
constexpr CK_ULONG KV_PIN_KIND_SIGNATURE = 20;
constexpr CK_ULONG KV_PIN_KIND_OFFLINE_CREDENTIAL = 0x80000001UL;

// PIN types (values of CKA_KV_PIN_TYPE).
constexpr CK_ULONG KV_PIN_TYPE_POLICY = 1;     // governed by the policy attributes on the same object
constexpr CK_ULONG KV_PIN_TYPE_PLAIN = 16;
constexpr CK_ULONG KV_PIN_TYPE_FINGER_FIRST = 17;  // left little finger ...
constexpr CK_ULONG KV_PIN_TYPE_FINGER_LAST = 26;   // ... right little finger

// Bits of CKA_KV_POLICY_ENABLED.
constexpr unsigned KV_POLICY_DISTANCE = 0x01;
constexpr unsigned KV_POLICY_CLASSES = 0x02;
constexpr unsigned KV_POLICY_HISTORY = 0x04;
constexpr unsigned KV_POLICY_RESTRICTION = 0x08;

// Bits of CKA_KV_POLICY_P2_CLASS_MASK.
constexpr unsigned KV_CLASS_LOWER = 0x01;
constexpr unsigned KV_CLASS_UPPER = 0x02;
constexpr unsigned KV_CLASS_DIGIT = 0x04;
constexpr unsigned KV_CLASS_PUNCTUATION = 0x08;
constexpr unsigned KV_CLASS_OTHER = 0x10;

// Policy verdicts: smart-card status words that the module leaves in the session's
// ulDeviceError after refusing a new PIN with CKR_PIN_INVALID.
constexpr unsigned KV_SW_PIN_ACCEPTED = 0x9000;
constexpr unsigned KV_SW_RESTRICTION = 0x6400;  // + position of the refused character
constexpr unsigned KV_SW_DISTANCE = 0x6440;     // + distance
constexpr unsigned KV_SW_CLASS_USE = 0x6490;    // + classes used
constexpr unsigned KV_SW_MIN_LENGTH = 0x64A0;   // + minimum length
constexpr unsigned KV_SW_POPULATION = 0x64B0;   // + members of the thin class
constexpr unsigned KV_SW_HISTORY = 0x64C0;      // + similarity
