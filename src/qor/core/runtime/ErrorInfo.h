// ErrorInfo: a failure as a 32-bit number and a description, thrown as an exception.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "qor/core/runtime/Export.h"
#include "qor/core/value/Text.h"

namespace qor {

/// Runtime error numbers the library raises or tests.
namespace err {
inline constexpr int32_t kInvalidArgument = 5;      ///< "Llamada a procedimiento o argumento no válido"
inline constexpr int32_t kOverflow = 6;             ///< "Desbordamiento"
inline constexpr int32_t kOutOfMemory = 7;          ///< "Memoria insuficiente"
inline constexpr int32_t kSubscriptOutOfRange = 9;  ///< "El subíndice está fuera del intervalo"
inline constexpr int32_t kDivisionByZero = 11;      ///< "División por cero"
inline constexpr int32_t kTypeMismatch = 13;        ///< "No coinciden los tipos"
inline constexpr int32_t kBadFileName = 52;         ///< "Nombre o número de archivo incorrecto"
inline constexpr int32_t kFileNotFound = 53;        ///< "No se encontró el archivo"
inline constexpr int32_t kFileAlreadyOpen = 55;     ///< "El archivo ya está abierto"
inline constexpr int32_t kDeviceIo = 57;            ///< "Error de E/S en dispositivo"
inline constexpr int32_t kFileExists = 58;          ///< "El archivo ya existe"
inline constexpr int32_t kDiskFull = 61;            ///< "Disco lleno"
inline constexpr int32_t kPermissionDenied = 70;    ///< "Permiso denegado"
inline constexpr int32_t kPathFileAccess = 75;      ///< "Error de acceso a la ruta o el archivo"
inline constexpr int32_t kPathNotFound = 76;        ///< "No se ha encontrado la ruta de acceso"
/// "Variable de tipo Object o la variable de bloque With no está establecida"
inline constexpr int32_t kObjectNotSet = 91;
inline constexpr int32_t kInvalidUseOfNull = 94;       ///< "Uso no válido de Null"
inline constexpr int32_t kInvalidPropertyValue = 380;  ///< "El valor de la propiedad no es válido"
inline constexpr int32_t kObjectRequired = 424;        ///< "Se requiere un objeto"
inline constexpr int32_t kCannotCreateObject = 429;    ///< "El componente no puede crear el objeto"
inline constexpr int32_t kNoSuchMember = 438;          ///< "El objeto no admite esta propiedad o método"
inline constexpr int32_t kArgumentNotOptional = 449;   ///< "El argumento no es opcional"
/// "Número de argumentos incorrecto o asignación de propiedad no válida"
inline constexpr int32_t kWrongArgumentCount = 450;
inline constexpr int32_t kDuplicateKey = 457;    ///< "Esta clave ya está asociada con un elemento de esta colección"
inline constexpr int32_t kInvalidPicture = 481;  ///< "Imagen no válida"
inline constexpr int32_t kControlExists = 727;   ///< "Ya existe un control con ese nombre"
}  // namespace err

/// The runtime's standard Spanish wording for a platform error number.
/// Unknown numbers read "Error definido por la aplicación o el objeto".
QOR_API Text StandardDescription(int32_t number);

/// A failure raised at the failing step. Catch by const reference.
///
/// **Example**:
///   throw ErrorInfo(err::kTypeMismatch);              // standard description
///   throw ErrorInfo(1, u"Invalid sampling factors");  // library's own text
class QOR_API ErrorInfo : public std::exception {
 public:
  /// The failure `number` with its standard description (StandardDescription).
  explicit ErrorInfo(int32_t number);
  /// The failure `number` with a description of the raiser's own.
  ErrorInfo(int32_t number, Text description);

  /// The error number.
  int32_t Number() const noexcept { return number_; }
  /// The description, in Spanish.
  const Text& Description() const noexcept { return description_; }
  /// "N: description" in UTF-8, for logs and the tool.
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int32_t number_;
  Text description_;
  std::string what_;
};

/// Throws ErrorInfo(number) with the standard description.
[[noreturn]] QOR_API void Raise(int32_t number);
/// Throws ErrorInfo(number, description).
[[noreturn]] QOR_API void Raise(int32_t number, Text description);

}  // namespace qor
