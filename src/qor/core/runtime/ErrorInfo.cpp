/*
 * Builds the exceptions that carry the library's failures. Raise constructs an ErrorInfo and
 * throws it; with only a number, the constructor fetches the standard wording first and then
 * delegates to the one that stores the number and text. The text for what() is composed once, at
 * construction.
 */
#include "qor/core/runtime/ErrorInfo.h"

#include <utility>

namespace qor {

// Some numbers here, such as 3 and 28, have no constant in `err`. The wording is repeated in the
// comments beside those constants, so change both together.
Text StandardDescription(int32_t number) {
  switch (number) {
    case 3:
      return u"Return sin GoSub";
    case 5:
      return u"Llamada a procedimiento o argumento no válido";
    case 6:
      return u"Desbordamiento";
    case 7:
      return u"Memoria insuficiente";
    case 9:
      return u"El subíndice está fuera del intervalo";
    case 11:
      return u"División por cero";
    case 13:
      return u"No coinciden los tipos";
    case 28:
      return u"Espacio de pila insuficiente";
    case 52:
      return u"Nombre o número de archivo incorrecto";
    case 53:
      return u"No se encontró el archivo";
    case 54:
      return u"Modo de archivo incorrecto";
    case 55:
      return u"El archivo ya está abierto";
    case 57:
      return u"Error de E/S en dispositivo";
    case 58:
      return u"El archivo ya existe";
    case 61:
      return u"Disco lleno";
    case 62:
      return u"La entrada sobrepasa el final del archivo";
    case 67:
      return u"Demasiados archivos";
    case 68:
      return u"Dispositivo no disponible";
    case 70:
      return u"Permiso denegado";
    case 71:
      return u"El disco no está listo";
    case 74:
      return u"No se puede cambiar el nombre con una unidad de disco diferente";
    case 75:
      return u"Error de acceso a la ruta o el archivo";
    case 76:
      return u"No se ha encontrado la ruta de acceso";
    case 91:
      return u"Variable de tipo Object o la variable de bloque With no está establecida";
    case 94:
      return u"Uso no válido de Null";
    case 380:
      return u"El valor de la propiedad no es válido";
    case 424:
      return u"Se requiere un objeto";
    case 429:
      return u"El componente no puede crear el objeto";
    case 438:
      return u"El objeto no admite esta propiedad o método";
    case 440:
      return u"Error de automatización";
    case 449:
      return u"El argumento no es opcional";
    case 450:
      return u"Número de argumentos incorrecto o asignación de propiedad no válida";
    case 457:
      return u"Esta clave ya está asociada con un elemento de esta colección";
    case 481:
      return u"Imagen no válida";
    case 727:
      return u"Ya existe un control con ese nombre";
    // A number outside the table still gets a text, but a generic one, so pass a description to
    // Raise when the number alone says too little.
    default:
      return u"Error definido por la aplicación o el objeto";
  }
}

ErrorInfo::ErrorInfo(int32_t number) : ErrorInfo(number, StandardDescription(number)) {}

ErrorInfo::ErrorInfo(int32_t number, Text description) : number_(number), description_(std::move(description)) {
  // Reads `description_` because the parameter has already been moved from. Number 13 gives "13:
  // No coinciden los tipos"; the number is signed, so 0x8001010E prints as -2147417842. Storing
  // the string lets the noexcept what() return a pointer without allocating.
  what_ = std::to_string(number_) + ": " + ToUtf8(description_);
}

void Raise(int32_t number) { throw ErrorInfo(number); }
void Raise(int32_t number, Text description) { throw ErrorInfo(number, std::move(description)); }

}  // namespace qor
