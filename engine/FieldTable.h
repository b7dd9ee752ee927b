#pragma once
// What a type's header needs to say that it has authored fields: the field table's name,
// for the declaration of its Describe (defined in the type's source file, which includes
// engine/Fields.h and with it the JSON library). A header that includes only this stays
// free of that library.
namespace engine {

template <class T>
class FieldTable;

}  // namespace engine

// A component without authored fields.
#define DUSTLINE_NO_FIELDS(Type) \
    static void Describe(engine::FieldTable<Type>&) {}
