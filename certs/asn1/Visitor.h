/*
 * Forward-declares each schema type kind and defines the visitor base, whose methods each type's
 * accept calls with itself. An operation over a schema tree, such as SliceCompiler's path writing,
 * is then one subclass instead of one virtual per type. Only the type names are needed here.
 */
#pragma once

namespace asn1 {

// Incomplete types suffice because every visit method takes its argument by reference.
class any;
class bit_string;
class bmpstring;
class boolean;
class choice;
class enumerated;
class generalizedtime;
class ia5string;
class integer;
class null;
class numericstring;
class object_identifier;
class octet_string;
class printablestring;
class sequence;
class set;
class t61string;
class universalstring;
class utctime;
class utf8string;

// One operation per kind of type object; each type's accept calls its own. A visitor that
// overrides nothing walks any tree without effect.
class visitor {
public:
    // Virtual, so that a subclass destroyed through a visitor pointer runs its own destructor.
    virtual ~visitor() = default;
    virtual void visit_choice(choice&) {}
    virtual void visit_any(any&) {}
    virtual void visit_boolean(boolean&) {}
    virtual void visit_integer(integer&) {}
    virtual void visit_bit_string(bit_string&) {}
    virtual void visit_octet_string(octet_string&) {}
    virtual void visit_null(null&) {}
    virtual void visit_object_identifier(object_identifier&) {}
    virtual void visit_enumerated(enumerated&) {}
    virtual void visit_utf8string(utf8string&) {}
    virtual void visit_sequence(sequence&) {}
    virtual void visit_set(set&) {}
    virtual void visit_numericstring(numericstring&) {}
    virtual void visit_printablestring(printablestring&) {}
    virtual void visit_t61string(t61string&) {}
    virtual void visit_ia5string(ia5string&) {}
    virtual void visit_utctime(utctime&) {}
    virtual void visit_generalizedtime(generalizedtime&) {}
    virtual void visit_universalstring(universalstring&) {}
    virtual void visit_bmpstring(bmpstring&) {}
};

}  // namespace asn1
