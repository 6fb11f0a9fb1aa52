#include <gtest/gtest.h>

#include "core/Pkcs11ResultName.h"

// Support looks a failure up by the standard's name; a code the standard does not name keeps its
// number, in the form the module's own documents give it.
TEST(Pkcs11ResultName, StandardResultsByNameOthersByNumber)
{
    const std::pair<CK_RV, const char*> cases[] = {
        {CKR_OK, "CKR_OK"},
        {CKR_CANCEL, "CKR_CANCEL"},
        {CKR_GENERAL_ERROR, "CKR_GENERAL_ERROR"},
        {CKR_FUNCTION_FAILED, "CKR_FUNCTION_FAILED"},
        {CKR_DEVICE_ERROR, "CKR_DEVICE_ERROR"},
        {CKR_FUNCTION_CANCELED, "CKR_FUNCTION_CANCELED"},
        {CKR_PIN_INCORRECT, "CKR_PIN_INCORRECT"},
        {CKR_PIN_LOCKED, "CKR_PIN_LOCKED"},
        {CKR_TOKEN_NOT_PRESENT, "CKR_TOKEN_NOT_PRESENT"},
        {CKR_TOKEN_WRITE_PROTECTED, "CKR_TOKEN_WRITE_PROTECTED"},
        {CKR_CRYPTOKI_NOT_INITIALIZED, "CKR_CRYPTOKI_NOT_INITIALIZED"},
        {CKR_FUNCTION_REJECTED, "CKR_FUNCTION_REJECTED"},
        {0x04, "0x04"},
        {0x1C, "0x1C"},
        {0x201, "0x201"},
        {CKR_VENDOR_DEFINED, "0x80000000"},
        {0x8F00F000, "0x8F00F000"},
    };
    for (const auto& [rv, name] : cases)
        EXPECT_EQ(Pkcs11ResultName(rv), name) << rv;
}
