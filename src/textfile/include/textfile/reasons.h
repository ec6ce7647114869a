// Why an operation of the layer failed, in the words a user looks for (German, plain ASCII).
#pragma once

#include <string_view>

namespace sprungel {

// For a file or stream that could not be opened or read: "nicht vorhanden", "keine
// Leserechte", "ist ein Ordner", "ist ein Geraet oder Socket", "Lesefehler" and the like.
std::string_view ReadReason(int error_number);

// For a file or stream that could not be created or written: "kein Platz mehr auf dem
// Datentraeger", "keine Schreibrechte", "der Empfaenger liest nicht mehr" and the like.
std::string_view WriteReason(int error_number);

// As WriteReason, for the process's own standard output or error.
std::string_view StandardStreamReason(int error_number);

// For a file that could not take an ACL, or not lose one: "das Dateisystem nimmt keine ACL an",
// "Schreibfehler" and the like.
std::string_view RightsReason(int error_number);

}  // namespace sprungel
