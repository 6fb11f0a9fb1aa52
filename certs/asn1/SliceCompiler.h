#pragma once

#include <string>

#include "certs/asn1/Composite.h"
#include "certs/asn1/UniversalTypes.h"
#include "certs/asn1/Visitor.h"

namespace asn1 {

// Writes into every node of a schema tree the slice path that locates that node in DER
// data shaped by the schema (see SlicePaths.h). A compiled tree serves only as a source of
// paths. Repeated types contribute the elements they hold at that moment (none when
// freshly built).
class SliceCompiler : public visitor {
public:
    void compile(primitive& root);

    void visit_choice(choice& t) override;
    void visit_any(any& t) override { CompileLeaf(t, "ANY"); }
    void visit_boolean(boolean& t) override { CompileLeaf(t, "BOO"); }
    void visit_integer(integer& t) override { CompileLeaf(t, "INT"); }
    void visit_bit_string(bit_string& t) override { CompileLeaf(t, "BIT"); }
    void visit_octet_string(octet_string& t) override { CompileLeaf(t, "OCT"); }
    void visit_null(null& t) override { CompileLeaf(t, "NUL"); }
    void visit_object_identifier(object_identifier& t) override { CompileLeaf(t, "OID"); }
    void visit_enumerated(enumerated& t) override { CompileLeaf(t, "ENU"); }
    void visit_utf8string(utf8string& t) override { CompileLeaf(t, "UT8"); }
    void visit_sequence(sequence& t) override { CompileConstructed(t, "SEQ"); }
    void visit_set(set& t) override { CompileConstructed(t, "SET"); }
    void visit_numericstring(numericstring& t) override { CompileLeaf(t, "NUM"); }
    void visit_printablestring(printablestring& t) override { CompileLeaf(t, "PRI"); }
    void visit_t61string(t61string& t) override { CompileLeaf(t, "T61"); }
    void visit_ia5string(ia5string& t) override { CompileLeaf(t, "IA5"); }
    void visit_utctime(utctime& t) override { CompileLeaf(t, "UTC"); }
    void visit_generalizedtime(generalizedtime& t) override { CompileLeaf(t, "GTM"); }
    void visit_universalstring(universalstring& t) override { CompileLeaf(t, "UNI"); }
    void visit_bmpstring(bmpstring& t) override { CompileLeaf(t, "BMP"); }

private:
    void CompileLeaf(primitive& t, const char* code);
    void CompileConstructed(composite& t, const char* code);
    void SetPath(primitive& t, const std::string& token);

    std::string m_path;
};

}  // namespace asn1
