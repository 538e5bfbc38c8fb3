// The filter clause on the engines its dialects are written for: seeded random sequences of
// value and default writes (values made of SQL's own punctuation), blank values, clauses
// rewritten by the caller, separators, edit cycles and dialect changes. After every step the
// clause and its prepared form, with the values bound, run on SQLite and on a PostgreSQL
// server of the test's own, over a table with one typed column per parameter, and must select
// exactly the rows whose columns equal the current values of the parameters that filter (and
// the caller's own conditions).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>

#include "qor/core/value/ValueOps.h"
#include "qor/params/QorParametro.h"
#include "qor/params/QorParametros.h"

#include "clause_model.h"

#if QOR_HAVE_LIBPQ
#include <libpq-fe.h>

#include "pg_server.h"
#endif

using namespace qor;

namespace {

enum class Col { kText, kNumber, kTruth, kDate };
enum class Values { kAny, kNumbers, kNonNumbers };

struct Column {
  const char* name;
  const char16_t* type;
  Col col;
  Values values;
  const char* sqlite_type;
  const char* pg_type;
};

// One parameter per column; pz is the caller's own column. The untyped parameters stand for a
// text column (pc, given texts) and a numeric one (pu, given numbers).
const Column kColumns[] = {
    {"pa", u"TEXTO", Col::kText, Values::kAny, "TEXT", "text"},
    {"pb", u"TEXTOML", Col::kText, Values::kAny, "TEXT", "text"},
    {"pc", u"", Col::kText, Values::kNonNumbers, "TEXT", "text"},
    {"pu", u"", Col::kNumber, Values::kNumbers, "REAL", "numeric"},
    {"pd", u"NUMERO", Col::kNumber, Values::kAny, "REAL", "double precision"},
    {"pe", u"LOGICO", Col::kTruth, Values::kAny, "INTEGER", "boolean"},
    {"pg", u"FECHA", Col::kDate, Values::kAny, "TEXT", "timestamp"},
};
constexpr size_t kParams = std::size(kColumns);
// Rows of a check: the current values, one differing in each column, NULLs, two for pz.
constexpr size_t kRows = kParams + 4;

const char16_t* const kTokens[] = {
    u"'",   u"''",  u"\"", u"#", u"(",    u")",      u" ",          u"=",       u" OR ",  u" AND ", u"1=1",
    u"--",  u";",   u"/*", u"x", u"\\",   u"ñ",      u"%",          u"$1",      u"?",     u"E'",    u"&H1F",
    u"1,5", u"1d3", u"-",  u"0", u"TRUE", u"DATE '", u"(pa = 'x')", u"BETWEEN", u"Norte",
};
const char16_t* const kSeparators[] = {u"", u"'", u"\"", u"#", u"''", u" ", u"[", u"x"};
const char16_t* const kDialects[] = {u"", u"SQLITE", u"POSTGRESQL", u"sqlite", u"PostgreSQL"};
const char16_t* const kNumberTexts[] = {u"1,5", u"&H1F", u"1.000", u"-0", u"1d3", u"-2,25", u"0,1"};

// ---- the test's own reading of a value ------------------------------------------------------

std::string SqlNumberText(double x) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x == 0 ? 0.0 : x);
  return std::string(buf, r.ptr);
}

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" of a date serial from 1900 on.
std::string DateText(double serial) {
  long days = static_cast<long>(std::floor(serial));
  long seconds = std::lround((serial - static_cast<double>(days)) * 86400.0);
  if (seconds == 86400) {
    ++days;
    seconds = 0;
  }
  // Civil date of the day count since 1970-01-01 (days from 1899-12-30 shifted).
  const long z = days - 25569 + 719468;
  const long era = z / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  const long m = mp < 10 ? mp + 3 : mp - 9;
  const long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[128];
  if (seconds == 0) {
    std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld", y, m, d);
  } else {
    std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld %02ld:%02ld:%02ld", y, m, d, seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  }
  return buf;
}

// One column of a row.
struct Cell {
  bool null = false;
  std::string text;  // texts and dates
  double number = 0;
  bool truth = false;
  double serial = 0;
  bool operator==(const Cell&) const = default;
};

Cell CellOf(Col col, const Variant& v) {
  Cell c;
  switch (col) {
    case Col::kText:
      c.text = ToUtf8(TextForm(v));
      break;
    case Col::kNumber:
      c.number = ToDouble(v);
      break;
    case Col::kTruth:
      c.truth = v.BoolValue();
      break;
    case Col::kDate:
      c.serial = ToDateSerial(v);
      c.text = DateText(c.serial);
      break;
  }
  return c;
}

Cell Differing(Col col, Cell c) {
  switch (col) {
    case Col::kText:
      c.text += "~";
      break;
    case Col::kNumber:
      c.number += 1 + std::fabs(c.number);  // differs at any magnitude
      break;
    case Col::kTruth:
      c.truth = !c.truth;
      break;
    case Col::kDate:
      c.serial += 1;
      c.text = DateText(c.serial);
      break;
  }
  return c;
}

struct Row {
  Cell cells[kParams];
  int pz = 1;
  bool operator==(const Row&) const = default;
};

// What a step's check asks of an engine: the rows, the clause and its prepared form, and the
// rows each must select.
struct Check {
  std::vector<Row> rows;
  std::string clause;
  std::string prepared;
  std::vector<Variant> values;
  std::vector<bool> expected;
};

std::string Describe(const Check& c, const std::string& engine, const std::string& error, const std::vector<int>& ids,
                     bool prepared) {
  std::ostringstream out;
  out << engine << (prepared ? ", prepared form" : ", clause") << "\nclause: [" << c.clause << "]\nprepared: ["
      << c.prepared << "] with";
  for (const Variant& v : c.values) out << " [" << ToUtf8(TextForm(v)) << "]";
  out << "\n" << (error.empty() ? "" : engine + ": " + error + "\n") << "expected rows:";
  for (size_t i = 0; i < c.expected.size(); ++i) out << (c.expected[i] ? " " + std::to_string(i) : "");
  out << "\nselected rows:";
  for (int id : ids) out << " " << id;
  return out.str();
}

bool Matches(const Check& c, const std::vector<int>& ids, size_t base) {
  std::vector<bool> got(c.expected.size(), false);
  for (int id : ids) {
    const size_t at = static_cast<size_t>(id) - base;
    if (id < static_cast<int>(base) || at >= got.size()) return false;  // a row of another step
    got[at] = true;
  }
  return got == c.expected;
}

std::string CreateTable(bool postgres) {
  std::string sql = postgres ? "CREATE UNLOGGED TABLE t (id integer PRIMARY KEY, s integer"
                             : "CREATE TABLE t (id INTEGER PRIMARY KEY";
  for (const Column& c : kColumns) sql += std::string(", ") + c.name + " " + (postgres ? c.pg_type : c.sqlite_type);
  return sql + (postgres ? ", pz integer)" : ", pz INTEGER)");
}

// ---- SQLite ---------------------------------------------------------------------------------

class Sqlite {
 public:
  Sqlite() {
    sqlite3_open(":memory:", &db_);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);  // "…" names a column, never a text
    sqlite3_exec(db_, CreateTable(false).c_str(), nullptr, nullptr, nullptr);
    std::string insert = "INSERT INTO t VALUES (?";
    for (size_t i = 0; i <= kParams; ++i) insert += ",?";
    sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &insert_, nullptr);
  }
  ~Sqlite() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }

  /// Empty when both forms select what they should; otherwise what went wrong.
  std::string Run(const Check& c) {
    sqlite3_exec(db_, "DELETE FROM t", nullptr, nullptr, nullptr);
    for (size_t r = 0; r < c.rows.size(); ++r) Insert(static_cast<int>(r), c.rows[r]);
    for (bool prepared : {false, true}) {
      std::vector<int> ids;
      const std::string error = Select(prepared ? c.prepared : c.clause, prepared ? &c.values : nullptr, ids);
      if (!error.empty() || !Matches(c, ids, 0)) return Describe(c, "SQLite", error, ids, prepared);
    }
    return {};
  }

 private:
  void Insert(int id, const Row& row) {
    sqlite3_reset(insert_);
    sqlite3_bind_int(insert_, 1, id);
    for (size_t i = 0; i < kParams; ++i) {
      const Cell& cell = row.cells[i];
      const int at = static_cast<int>(2 + i);
      if (cell.null) {
        sqlite3_bind_null(insert_, at);
        continue;
      }
      switch (kColumns[i].col) {
        case Col::kNumber:
          sqlite3_bind_double(insert_, at, cell.number);
          break;
        case Col::kTruth:
          sqlite3_bind_int(insert_, at, cell.truth ? 1 : 0);
          break;
        default:
          sqlite3_bind_text(insert_, at, cell.text.c_str(), -1, SQLITE_TRANSIENT);
          break;
      }
    }
    sqlite3_bind_int(insert_, static_cast<int>(2 + kParams), row.pz);
    sqlite3_step(insert_);
  }

  // Binds as a caller would: texts, numbers, booleans as 1/0, dates as their ISO text.
  static void Bind(sqlite3_stmt* stmt, int at, const Variant& v) {
    switch (v.Kind()) {
      case VarKind::Text:
        sqlite3_bind_text(stmt, at, ToUtf8(v.TextRef()).c_str(), -1, SQLITE_TRANSIENT);
        break;
      case VarKind::Boolean:
        sqlite3_bind_int(stmt, at, v.BoolValue() ? 1 : 0);
        break;
      case VarKind::Date:
        sqlite3_bind_text(stmt, at, DateText(v.DateValue()).c_str(), -1, SQLITE_TRANSIENT);
        break;
      default:
        sqlite3_bind_double(stmt, at, ToDouble(v));
        break;
    }
  }

  std::string Select(const std::string& where, const std::vector<Variant>* values, std::vector<int>& ids) {
    std::string sql = "SELECT id FROM t";
    if (where.find_first_not_of(" \t\r\n") != std::string::npos) sql += " WHERE " + where;
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, &tail) != SQLITE_OK) return sqlite3_errmsg(db_);
    const std::string rest = tail ? tail : "";
    std::string error;
    if (rest.find_first_not_of(" \t\r\n") != std::string::npos) error = "more than one statement: " + rest;
    const size_t wanted = values ? values->size() : 0;
    if (static_cast<size_t>(sqlite3_bind_parameter_count(stmt)) != wanted) {
      error = std::to_string(sqlite3_bind_parameter_count(stmt)) + " placeholders for " + std::to_string(wanted) +
              " values";
    }
    for (size_t i = 0; i < wanted && error.empty(); ++i) Bind(stmt, static_cast<int>(i + 1), (*values)[i]);
    int rc = SQLITE_DONE;
    while (error.empty() && (rc = sqlite3_step(stmt)) == SQLITE_ROW) ids.push_back(sqlite3_column_int(stmt, 0));
    if (error.empty() && rc != SQLITE_DONE) error = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return error;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

// ---- PostgreSQL -----------------------------------------------------------------------------

#if QOR_HAVE_LIBPQ
// Checks are queued and sent a sequence at a time through libpq's pipeline, one sync per
// check. The rows of each check carry its number in column s and ids of their own.
class Postgres {
 public:
  explicit Postgres(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) {
      error_ = PQerrorMessage(conn_);
      return;
    }
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    for (const std::string& sql : {CreateTable(true), std::string("CREATE INDEX ON t (s)")}) {
      PGresult* r = PQexec(conn_, sql.c_str());
      if (PQresultStatus(r) != PGRES_COMMAND_OK) error_ = PQresultErrorMessage(r);
      PQclear(r);
    }
    PGresult* r = PQprepare(conn_, "rows", InsertRows().c_str(), 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) error_ = PQresultErrorMessage(r);
    PQclear(r);
    PQenterPipelineMode(conn_);
  }
  ~Postgres() { PQfinish(conn_); }
  [[nodiscard]] const std::string& Error() const { return error_; }

  void Queue(Check check, std::string log) { queued_.push_back({std::move(check), std::move(log), 0}); }

  /// Sends what is queued, with standard_conforming_strings as given, after reading the
  /// results of what was sent before, so the server runs one batch while the next is made.
  /// Empty when every check read selected what it should, otherwise the first failure.
  std::string Flush(bool standard_strings) {
    std::string failure = Drain();
    Send(standard_strings ? "SET standard_conforming_strings = on" : "SET standard_conforming_strings = off", {});
    ++settings_;
    if (++flushes_ % 100 == 0) {
      Send("TRUNCATE t", {});
      ++settings_;
      last_rows_.clear();
    }
    for (Queued& q : queued_) SendCheck(q);
    in_flight_ = std::move(queued_);
    queued_.clear();
    return failure;
  }

  /// Reads the results of the last batch.
  std::string Drain() {
    for (; settings_ > 0; --settings_) PQclear(Next());
    std::string failure;
    for (const Queued& q : in_flight_) {
      const std::string got = Receive(q);
      if (failure.empty() && !got.empty()) failure = q.log + got;
    }
    in_flight_.clear();
    return failure;
  }

 private:
  struct Queued {
    Check check;
    std::string log;
    size_t base = 0;        // the id of its first row
    bool inserted = false;  // its rows were inserted for it
  };

  static std::string Param(Col col, const Cell& c) {
    switch (col) {
      case Col::kNumber:
        return SqlNumberText(c.number);
      case Col::kTruth:
        return c.truth ? "true" : "false";
      default:
        return c.text;
    }
  }

  // A caller's binding: every value as text in the server's notation.
  static std::string Param(const Variant& v) {
    switch (v.Kind()) {
      case VarKind::Text:
        return ToUtf8(v.TextRef());
      case VarKind::Boolean:
        return v.BoolValue() ? "true" : "false";
      case VarKind::Date:
        return DateText(v.DateValue());
      default:
        return SqlNumberText(ToDouble(v));
    }
  }

  void Send(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
  }

  // The statement that inserts the rows of a check: id, check number, the columns, pz.
  static std::string InsertRows() {
    std::string insert = "INSERT INTO t VALUES ";
    size_t n = 0;
    const auto next = [&](const char* type) { return "$" + std::to_string(++n) + "::" + type; };
    for (size_t r = 0; r < kRows; ++r) {
      insert += r ? ",(" : "(";
      insert += next("integer");
      insert += "," + next("integer");
      for (const Column& c : kColumns) insert += "," + next(c.pg_type);
      insert += "," + next("integer") + ")";
    }
    return insert;
  }

  void SendRows(const Check& c, size_t step) {
    std::vector<std::string> params;
    std::vector<const char*> values;
    params.reserve(kRows * (kParams + 3));
    for (const Row& row : c.rows) {
      params.push_back(std::to_string(next_id_++));
      values.push_back(params.back().c_str());
      params.push_back(std::to_string(step));
      values.push_back(params.back().c_str());
      for (size_t i = 0; i < kParams; ++i) {
        params.push_back(Param(kColumns[i].col, row.cells[i]));
        values.push_back(row.cells[i].null ? nullptr : params.back().c_str());
      }
      params.push_back(std::to_string(row.pz));
      values.push_back(params.back().c_str());
    }
    PQsendQueryPrepared(conn_, "rows", static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
  }

  // Rows the same as the last check's are not inserted again: the check selects from those.
  void SendCheck(Queued& q) {
    const Check& c = q.check;
    const bool same_rows = !last_rows_.empty() && c.rows == last_rows_;
    if (!same_rows) {
      ++steps_;
      last_base_ = next_id_;
      SendRows(c, steps_);
      last_rows_ = c.rows;
    }
    q.inserted = !same_rows;
    q.base = last_base_;
    const size_t step = steps_;
    const std::string select = "SELECT id FROM t WHERE s = " + std::to_string(step);
    const auto where = [&](const std::string& clause) {
      return clause.find_first_not_of(" \t\r\n") == std::string::npos ? select : select + " AND (" + clause + "\n)";
    };
    Send(where(c.clause), {});
    std::vector<std::optional<std::string>> bound;
    for (const Variant& v : c.values) bound.emplace_back(Param(v));
    Send(where(c.prepared), bound);
    PQpipelineSync(conn_);
  }

  // The next result of the pipeline, with the end of its query consumed.
  PGresult* Next() {
    PGresult* r = PQgetResult(conn_);
    while (!r) r = PQgetResult(conn_);
    if (PQresultStatus(r) != PGRES_PIPELINE_SYNC) {
      while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    }
    return r;
  }

  std::string Receive(const Queued& q) {
    const Check& c = q.check;
    const size_t base = q.base;
    std::string failure;
    if (q.inserted) {
      PGresult* inserted = Next();
      if (PQresultStatus(inserted) != PGRES_COMMAND_OK) {
        failure = std::string("insert: ") + PQresultErrorMessage(inserted);
      }
      PQclear(inserted);
    }
    for (bool prepared : {false, true}) {
      PGresult* r = Next();
      std::vector<int> ids;
      std::string error;
      if (PQresultStatus(r) == PGRES_TUPLES_OK) {
        for (int i = 0; i < PQntuples(r); ++i) ids.push_back(std::atoi(PQgetvalue(r, 0 + i, 0)));
      } else {
        error = PQresultErrorMessage(r);
        if (error.empty()) error = PQresStatus(PQresultStatus(r));
      }
      PQclear(r);
      if (failure.empty() && (!error.empty() || !Matches(c, ids, base)))
        failure = Describe(c, "PostgreSQL", error, ids, prepared);
    }
    PGresult* sync = Next();
    PQclear(sync);
    return failure;
  }

  PGconn* conn_;
  std::string error_;
  std::vector<Queued> queued_;
  std::vector<Queued> in_flight_;
  size_t settings_ = 0;  // results of SET and TRUNCATE still to read
  std::vector<Row> last_rows_;
  size_t last_base_ = 0;
  size_t next_id_ = 0;
  size_t steps_ = 0;
  size_t flushes_ = 0;
};
#endif

// ---- the random sequences -------------------------------------------------------------------

class Oracle {
 public:
  using QueuePostgres = std::function<void(Check, std::string)>;
  Oracle(std::mt19937& rng, Sqlite& sqlite, QueuePostgres queue_postgres)
      : sqlite_(sqlite), queue_postgres_(std::move(queue_postgres)), model_(rng, set_, Parameters()) {
    set_->SetDialecto(kDialects[Pick(std::size(kDialects))]);
    for (const auto& p : params_) {
      if (Pick(2)) p->Separador = kSeparators[Pick(std::size(kSeparators))];
    }
  }

  // One random step, then the checks; false (with the log) when SQLite selects something else
  // than it should. PostgreSQL's checks are queued.
  bool Step(std::string& log) {
    const size_t which = Pick(kParams);
    switch (Pick(12)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        model_.Write(which, RandomValue(which), false, log);
        break;
      case 5:
        model_.Write(which, RandomValue(which), true, log);
        break;
      case 6:
        model_.Rewrite(log);
        break;
      case 7:
        params_[which]->Separador = kSeparators[Pick(std::size(kSeparators))];
        log += "Separador " + ToUtf8(params_[which]->Nombre()) + " = [" + ToUtf8(params_[which]->Separador) + "]\n";
        break;
      case 8: {
        const char16_t* dialect = kDialects[Pick(std::size(kDialects))];
        set_->SetDialecto(dialect);
        log += "Dialecto = [" + ToUtf8(dialect) + "]\n";
        break;
      }
      default:
        model_.Cycle(log);
        break;
    }
    return CheckEngines(log);
  }

 private:
  std::vector<std::shared_ptr<QorParametro>> Parameters() {
    for (size_t i = 0; i < kParams; ++i) params_[i] = set_->Add(FromUtf8(kColumns[i].name), kColumns[i].type);
    return {std::begin(params_), std::end(params_)};
  }

  size_t Pick(size_t n) { return model_.Pick(n); }

  Variant Tokens() {
    Text text;
    for (size_t n = 1 + Pick(4); n > 0; --n) text += kTokens[Pick(std::size(kTokens))];
    return Variant(text);
  }

  Variant Number() {
    switch (Pick(4)) {
      case 0:
        return Variant(static_cast<int16_t>(static_cast<int>(Pick(5)) - 2));
      case 1:
        return Variant(static_cast<double>(Pick(9)) * 0.1 - 0.3);
      case 2:
        return Variant(static_cast<double>(Pick(3)) * 1e20);
      default:
        return Variant(kNumberTexts[Pick(std::size(kNumberTexts))]);
    }
  }

  Variant Date() {
    const int year = 1950 + static_cast<int>(Pick(80)), month = 1 + static_cast<int>(Pick(12));
    const int day = 1 + static_cast<int>(Pick(28));
    switch (Pick(3)) {
      case 0:
        return Variant::Date(*MakeDateSerial(year, month, day));
      case 1:
        return Variant::Date(*MakeDateSerial(year, month, day, static_cast<int>(Pick(24)), static_cast<int>(Pick(60)),
                                             static_cast<int>(Pick(60))));
      default:
        return Variant(FromUtf8(std::to_string(day) + "/" + std::to_string(month) + "/" + std::to_string(year)));
    }
  }

  Variant RandomValue(size_t which) {
    const Column& c = kColumns[which];
    if (Pick(6) == 0) return Variant(Pick(2) ? u"" : u"   ");
    if (c.values == Values::kNumbers) return Number();
    if (c.values == Values::kNonNumbers) {
      Variant v = Tokens();
      while (IsNumeric(v)) v = Variant(v.TextRef() + u"x");
      return v;
    }
    switch (Pick(4)) {
      case 0:
        if (c.col == Col::kNumber || c.col == Col::kText) return Number();
        if (c.col == Col::kDate) return Date();
        if (c.col == Col::kTruth) return Variant(Pick(2) == 1);
        break;
      case 1:
        if (c.col == Col::kDate) return Date();
        if (c.col == Col::kTruth) return Variant(Pick(2) ? u"Verdadero" : u"0");
        if (c.col == Col::kText) return Variant::Date(*MakeDateSerial(2024, 5, 1, 12, 30));
        break;
      default:
        break;
    }
    return Tokens();
  }

  // The value the target row holds: the parameter's own when it filters, any other otherwise.
  Variant ValueOfColumn(size_t i) const {
    if (model_.Filters(i)) return params_[i]->Valor();
    switch (kColumns[i].col) {
      case Col::kText:
        return Variant(u"no filtra");
      case Col::kNumber:
        return Variant(12345.0);
      case Col::kTruth:
        return Variant(false);
      case Col::kDate:
        break;
    }
    return Variant::Date(1);
  }

  // Row 0 holds the current values; row 1 + i differs from it in parameter i's column only;
  // then a row of NULLs, and two rows that differ in the caller's column.
  Check Rows() {
    Check c;
    Row target;
    for (size_t i = 0; i < kParams; ++i) target.cells[i] = CellOf(kColumns[i].col, ValueOfColumn(i));
    c.rows.push_back(target);
    c.expected.push_back(true);
    for (size_t i = 0; i < kParams; ++i) {
      Row other = target;
      other.cells[i] = Differing(kColumns[i].col, other.cells[i]);
      c.rows.push_back(other);
      c.expected.push_back(!model_.Filters(i));
    }
    Row nulls;
    for (Cell& cell : nulls.cells) cell.null = true;
    c.rows.push_back(nulls);
    c.expected.push_back(!model_.AnyFilters() && model_.CallerSelects(1));
    for (int pz : {2, 3}) {
      Row other = target;
      other.pz = pz;
      c.rows.push_back(other);
      c.expected.push_back(model_.CallerSelects(pz));
    }
    return c;
  }

  // The current dialect's engine first; then the other engine's dialect, and back.
  bool CheckEngines(std::string& log) {
    const Text dialect = set_->Dialecto();
    const Check rows = Rows();
    std::vector<const char16_t*> order = {u"SQLITE", u"POSTGRESQL"};
    if (dialect == u"POSTGRESQL") std::swap(order[0], order[1]);
    for (const char16_t* engine : order) {
      if (set_->Dialecto() != engine) set_->SetDialecto(engine);
      Check c = rows;
      c.clause = ToUtf8(set_->CLAUSULA());
      c.prepared = ToUtf8(set_->ClausulaPreparada());
      c.values = set_->ValoresPreparados();
      if (engine == Text(u"SQLITE")) {
        const std::string failure = sqlite_.Run(c);
        if (!failure.empty()) {
          log += "(checked as SQLITE)\n" + failure;
          return false;
        }
      } else {
        queue_postgres_(std::move(c), log + "(checked as POSTGRESQL)\n");
      }
    }
    set_->SetDialecto(dialect);
    return true;
  }

  Sqlite& sqlite_;
  QueuePostgres queue_postgres_;
  std::shared_ptr<QorParametros> set_ = std::make_shared<QorParametros>();
  std::shared_ptr<QorParametro> params_[kParams];
  qor::test::ClauseModel model_;
};

TEST(ClauseOnEngines, RandomSequencesSelectExactlyTheCurrentValuesOnSqliteAndPostgresql) {
#if !QOR_HAVE_LIBPQ
  FAIL() << "PostgreSQL's client library (libpq-dev) was not found when this test was built: run scripts/deps.sh";
#else
  qor::test::PgServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  Postgres postgres(server.ConnectionString());
  ASSERT_EQ(postgres.Error(), "");
  Sqlite sqlite;
  std::mt19937 rng(20270103);
  for (int sequence = 0; sequence < 2000; ++sequence) {
    Oracle oracle(rng, sqlite, [&](Check c, std::string log) {
      postgres.Queue(std::move(c), "sequence " + std::to_string(sequence) + ":\n" + log);
    });
    std::string log;
    for (int step = 0; step < 16; ++step) {
      ASSERT_TRUE(oracle.Step(log)) << "sequence " << sequence << ", step " << step << ":\n" << log;
    }
    const std::string failure = postgres.Flush(sequence % 2 == 0);
    ASSERT_EQ(failure, "");
  }
  EXPECT_EQ(postgres.Drain(), "");
#endif
}

}  // namespace
