// What a filter clause must mean while random steps change its set: which parameters filter,
// and the caller's own conditions on the column pz. The clause's engine tests make the steps
// through this model and compare the rows an engine selects with it.
#pragma once

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qor/core/value/ValueOps.h"
#include "qor/params/QorParametro.h"
#include "qor/params/QorParametros.h"

namespace qor::test {

class ClauseModel {
 public:
  ClauseModel(std::mt19937& rng, std::shared_ptr<QorParametros> set, std::vector<std::shared_ptr<QorParametro>> params)
      : rng_(rng),
        set_(std::move(set)),
        params_(std::move(params)),
        in_(params_.size(), false),
        backup_in_(params_.size(), false) {}

  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  /// Writes `value` as parameter `which`'s value or default. A value that is not blank
  /// filters; a default only keeps a filter the parameter had.
  void Write(size_t which, const Variant& value, bool as_default, std::string& log) {
    QorParametro& p = *params_[which];
    log += (as_default ? "ValorPred " : "Valor ") + ToUtf8(p.Nombre()) + " = [" + ToUtf8(TextForm(value)) + "]\n";
    try {
      if (as_default) {
        p.SetValorPred(value);
      } else {
        p.SetValor(value);
      }
    } catch (const ErrorInfo&) {
      return;  // a LOGICO value without a truth value changes nothing
    }
    const bool can = !IsBlank(p.Valor());
    const bool was = in_[which];
    in_[which] = as_default ? was && can : can;
    Joined(was, which);
  }

  /// The caller writes the clause: empty, a disjunction of its own, the clause within blanks,
  /// or a condition of its own before the clause.
  void Rewrite(std::string& log) {
    const Text clause = set_->CLAUSULA();
    switch (Pick(4)) {
      case 0:
        set_->SetCLAUSULA(u"");
        in_.assign(in_.size(), false);
        extras_.clear();
        bare_disjunction_ = false;
        break;
      case 1:
        set_->SetCLAUSULA(u"pz = 1 OR pz = 2");
        in_.assign(in_.size(), false);
        extras_ = {[](int pz) { return pz == 1 || pz == 2; }};
        bare_disjunction_ = true;
        break;
      case 2:
        set_->SetCLAUSULA(u" \n" + clause + u"\t ");
        break;
      default:
        if (bare_disjunction_) return;
        set_->SetCLAUSULA(clause.find_first_not_of(u" \t\r\n") == Text::npos ? Text(u"pz <> 3")
                                                                             : u"pz <> 3 and " + clause);
        extras_.push_back([](int pz) { return pz != 3; });
        break;
    }
    log += "CLAUSULA = [" + ToUtf8(set_->CLAUSULA()) + "]\n";
  }

  /// One operation of the edit cycle.
  void Cycle(std::string& log) {
    const size_t op = Pick(4);
    static const char* const kNames[] = {"Nuevo", "Editar", "Guardar", "Cancelar"};
    log += std::string(kNames[op]) + "\n";
    const bool done = op == 0 ? set_->Nuevo() : op == 1 ? set_->Editar() : op == 2 ? set_->Guardar() : set_->Cancelar();
    if (!done) return;
    for (size_t i = 0; i < params_.size(); ++i) {
      const bool was = in_[i];
      const bool can = !IsBlank(params_[i]->Valor());
      if (op == 0) in_[i] = was && can;
      if (op == 1 || op == 2) backup_in_[i] = was;
      if (op == 3) in_[i] = backup_in_[i] && can;
      Joined(was, i);
    }
  }

  /// Whether parameter `i` filters.
  [[nodiscard]] bool Filters(size_t i) const { return in_[i]; }
  [[nodiscard]] bool AnyFilters() const {
    for (bool in : in_) {
      if (in) return true;
    }
    return false;
  }
  /// Whether the caller's own conditions hold for a row with this pz.
  [[nodiscard]] bool CallerSelects(int pz) const {
    for (const auto& extra : extras_) {
      if (!extra(pz)) return false;
    }
    return true;
  }

 private:
  void Joined(bool was, size_t which) {
    if (!was && in_[which]) bare_disjunction_ = false;
  }

  std::mt19937& rng_;
  std::shared_ptr<QorParametros> set_;
  std::vector<std::shared_ptr<QorParametro>> params_;
  std::vector<bool> in_;
  std::vector<bool> backup_in_;
  std::vector<std::function<bool(int)>> extras_;
  bool bare_disjunction_ = false;  // the clause is the caller's OR, with nothing joined yet
};

}  // namespace qor::test
