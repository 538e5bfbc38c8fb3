// Query by form over an SQLite file: the fields the user filled in become the parameters of a
// QorParametros set in the SQLite dialect, and the customers are selected through its prepared
// form, each value bound in place of its placeholder.
//   query_form <file.sqlite> [field=value ...]     fields: nombre zona saldo activo alta
// The file gets a small customer table the first time.
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qor/core/value/ValueOps.h"
#include "qor/params/QorParametro.h"
#include "qor/params/QorParametros.h"

namespace {

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS clientes (nombre TEXT, zona TEXT, saldo REAL, activo INTEGER, alta TEXT);";
const char* const kSample =
    "INSERT INTO clientes SELECT * FROM (VALUES "
    "('Ana Ruiz', 'Norte', 1500, 1, '2024-05-01'), ('O''Brien', 'Sur', 20.5, 1, '2023-11-30'), "
    "('Luis Gil', 'Norte', 0, 0, '2024-05-01'), ('Marta Sanz', 'Este', 1500, 1, '2022-01-15')) "
    "WHERE NOT EXISTS (SELECT 1 FROM clientes);";

// Binds one value of ValoresPreparados by its kind: texts, numbers, booleans as 1/0 and dates
// as the ISO text the dialect stores ("YYYY-MM-DD", with " HH:MM:SS" when it has a time).
void Bind(sqlite3_stmt* stmt, int at, const qor::Variant& v) {
  switch (v.Kind()) {
    case qor::VarKind::Text:
      sqlite3_bind_text(stmt, at, qor::ToUtf8(v.TextRef()).c_str(), -1, SQLITE_TRANSIENT);
      break;
    case qor::VarKind::Boolean:
      sqlite3_bind_int(stmt, at, v.BoolValue() ? 1 : 0);
      break;
    case qor::VarKind::Date: {
      qor::Text iso = qor::IsoDateForm(v.DateValue());
      if (const size_t t = iso.find(u'T'); t != qor::Text::npos) iso[t] = u' ';
      sqlite3_bind_text(stmt, at, qor::ToUtf8(iso).c_str(), -1, SQLITE_TRANSIENT);
      break;
    }
    default:
      sqlite3_bind_double(stmt, at, qor::ToDouble(v));
      break;
  }
}

int Fail(sqlite3* db, const char* what) {
  std::fprintf(stderr, "query_form: %s: %s\n", what, sqlite3_errmsg(db));
  sqlite3_close(db);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: query_form <file.sqlite> [field=value ...]\n");
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) return Fail(db, "cannot open the file");
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, kSample, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Fail(db, "cannot make the customer table");
  }

  // The form: one parameter per field, in the SQLite dialect whatever QOR_SQL_DIALECT says.
  auto form = std::make_shared<qor::QorParametros>();
  form->SetDialecto(u"SQLITE");
  form->Add(u"nombre", u"TEXTO");
  form->Add(u"zona", u"TEXTO");
  form->Add(u"saldo", u"NUMERO");
  form->Add(u"activo", u"LOGICO");
  form->Add(u"alta", u"FECHA");
  for (int i = 2; i < argc; ++i) {
    const std::string field(argv[i]);
    const size_t eq = field.find('=');
    std::shared_ptr<qor::QorParametro> p =
        eq == std::string::npos ? nullptr : form->Item(qor::Variant(qor::FromUtf8(field.substr(0, eq))));
    if (!p) {
      std::fprintf(stderr, "query_form: no field %s\n", field.c_str());
      sqlite3_close(db);
      return 2;
    }
    try {
      p->SetValor(qor::Variant(qor::FromUtf8(field.substr(eq + 1))));
    } catch (const qor::ErrorInfo& e) {
      std::fprintf(stderr, "query_form: %s: %s\n", field.c_str(), qor::ToUtf8(e.Description()).c_str());
      sqlite3_close(db);
      return 2;
    }
    if (p->LastError != 0) std::printf("aviso: %s\n", qor::ToUtf8(p->ErrorDescrip).c_str());
  }

  const std::string clause = qor::ToUtf8(form->CLAUSULA());
  const std::string prepared = qor::ToUtf8(form->ClausulaPreparada());
  std::printf("cláusula: %s\npreparada: %s\n", clause.c_str(), prepared.c_str());
  std::string sql = "SELECT nombre, zona, saldo, activo, alta FROM clientes";
  if (!prepared.empty()) sql += " WHERE " + prepared;
  sql += " ORDER BY nombre";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return Fail(db, "cannot prepare");
  const std::vector<qor::Variant> values = form->ValoresPreparados();
  for (size_t i = 0; i < values.size(); ++i) Bind(stmt, static_cast<int>(i + 1), values[i]);
  int rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    ++rows;
    std::printf("  %s | %s | %g | %s | %s\n", reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), sqlite3_column_double(stmt, 2),
                sqlite3_column_int(stmt, 3) ? "activo" : "inactivo",
                reinterpret_cast<const char*>(sqlite3_column_text(stmt, 4)));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  std::printf("%d %s\n", rows, rows == 1 ? "fila" : "filas");
  return 0;
}
