#include "support/grammar/parser.h"

#include "support/errors/errors.h"

#include <algorithm>
#include <vector>

namespace vantorel {

/// One parse.
class ZoParser::Run {
public:
    Run(ZoParser& parser, ZoLexer& lexer, const ZoProduction& goal) : parser_(parser), lexer_(lexer) {
        accepting_.setOthersState({.action = ActionType::Accept});
        push(goal.getNumber(), &accepting_);
        state_ = &goal.getParseTop();
        openNodes_.push_back(std::make_unique<ZoReduction>());
    }

    Status parse(ReductionPtr& result) {
        RETURN_IF_FAILED(readToken());
        for (;;) {
            const ZoStateTransition* const transition = choose();
            if (transition == nullptr) {
                parser_.parseFailed(token_, stack_, state_->getTransitionList());
                return Status::Failed;
            }
            if (transition->action == ActionType::Accept) {
                result = openNodes_.back()->setChild(nullptr);
                return Status::Ok;
            }
            RETURN_IF_FAILED(take(*transition));
        }
    }

private:
    /// A step that shapes the tree. Steps wait while a choice is open, since the way may yet be given up.
    struct TreeStep {
        ActionType action;
        std::int16_t number;
        std::string_view text;
    };

    /// A state that was passed since the last token was used up, with the number of productions then open.
    struct Visit {
        const ZoParseState* state;
        std::size_t depth;
    };

    /// A choice that is open, and all that is needed to make it again.
    struct ZoBacktrackPosition {
        ZoLexer::Position lexerPosition;
        Lexeme token;
        const ZoParseState* state;
        std::size_t depth;
        std::size_t stepCount;
        std::vector<Visit> visits;
        std::size_t alternative = 0;
    };

    Status readToken() {
        const std::optional<Lexeme> next = lexer_.nextToken();
        token_ = next.value_or(Lexeme{});
        visits_.clear();
        return next ? Status::Ok : Status::Failed;
    }

    const ZoStateTransition* transitionFor(std::size_t alternative) const {
        const ZoStateTransition* const transition = state_->nextState(token_, alternative);
        const bool endsGoalEarly = transition != nullptr && transition->action == ActionType::Reduce &&
                                   stack_.size() == 1 && token_.number != TokenNumber::End;
        return endsGoalEarly ? nullptr : transition;
    }

    /// Repeated groups that may be empty can lead round in a circle without using up a token.
    bool isGoingInCircles() const {
        return std::any_of(visits_.begin(), visits_.end(), [this](Visit visit) { return visit.state == state_; });
    }

    const ZoStateTransition* choose() {
        const ZoStateTransition* const transition = isGoingInCircles() ? nullptr : transitionFor(0);
        if (transition == nullptr) {
            return backtrack();
        }
        visits_.push_back({state_, stack_.size()});
        if (transition->duplicate && transition->token.number != TokenNumber::LiteralContents) {
            choices_.push_back({lexer_.getPosition(), token_, state_, stack_.size(), steps_.size(), visits_});
        }
        return transition;
    }

    const ZoStateTransition* backtrack() {
        for (; !choices_.empty(); choices_.pop_back()) {
            ZoBacktrackPosition& choice = choices_.back();
            lexer_.setPosition(choice.lexerPosition);
            token_ = choice.token;
            state_ = choice.state;
            stack_.resize(choice.depth);
            steps_.resize(choice.stepCount);
            visits_ = choice.visits;
            while (const ZoStateTransition* const transition = transitionFor(++choice.alternative)) {
                if (!repeatsEarlierAlternative(*transition, choice.alternative)) {
                    return transition;
                }
            }
        }
        return nullptr;
    }

    /// A word can match two entries of one first list. Trying both would double the time with every such word.
    bool repeatsEarlierAlternative(const ZoStateTransition& transition, std::size_t alternative) const {
        for (std::size_t earlier = 0; earlier < alternative; ++earlier) {
            if (transitionFor(earlier)->hasEffectOf(transition)) {
                return true;
            }
        }
        return false;
    }

    Status take(const ZoStateTransition& transition) {
        if (transition.token.number == TokenNumber::LiteralContents) {
            if (!lexer_.tokenIsLiteral()) {
                return Status::Failed;
            }
            token_ = {TokenNumber::LiteralContents, lexer_.getLiteralContents()};
        }
        state_ = transition.nextParseState;
        if (transition.action == ActionType::Push) {
            push(transition.productionNumber, transition.pushState);
        } else if (transition.action == ActionType::Reduce) {
            reduce();
        } else if (transition.action == ActionType::Shift) {
            steps_.push_back({ActionType::Shift, static_cast<std::int16_t>(token_.number), token_.text});
            RETURN_IF_FAILED(readToken());
        }
        if (choices_.empty()) {
            buildTree();
        }
        return Status::Ok;
    }

    void push(std::int16_t productionNumber, const ZoParseState* returnState) {
        stack_.push_back({returnState, productionNumber});
        steps_.push_back({ActionType::Push, productionNumber, {}});
    }

    void reduce() {
        const auto dropInnermost = [this](auto& entries) {
            while (!entries.empty() && entries.back().depth == stack_.size()) {
                entries.pop_back();
            }
        };
        dropInnermost(choices_);
        dropInnermost(visits_);
        steps_.push_back({ActionType::Reduce, stack_.back().productionNumber, {}});
        state_ = stack_.back().returnState;
        stack_.pop_back();
    }

    void buildTree() {
        for (const TreeStep& step : steps_) {
            if (step.action == ActionType::Push) {
                openNodes_.push_back(std::make_unique<ZoReduction>());
            } else if (step.action == ActionType::Shift) {
                openNodes_.back()->addChild(std::make_unique<ZoReduction>(step.number, step.text));
            } else {
                ReductionPtr children = openNodes_.back()->setChild(nullptr);
                openNodes_.pop_back();
                openNodes_.back()->addChild(parser_.ReductProc(step.number, std::move(children)));
            }
        }
        steps_.clear();
    }

    ZoParser& parser_;
    ZoLexer& lexer_;
    ZoParseState accepting_;
    const ZoParseState* state_ = nullptr;
    Lexeme token_;
    std::vector<ZoParseStackNode> stack_;
    std::vector<ZoBacktrackPosition> choices_;
    std::vector<Visit> visits_;
    std::vector<TreeStep> steps_;
    std::vector<ReductionPtr> openNodes_; ///< they collect the children; the first collects the goal's node
};

ZoParser::ZoParser(ResourceTable grammar, ResourceTable keywords, zoCPType type) {
    ignoreOutcome(init(grammar, keywords, type));
}

Status ZoParser::init(ResourceTable grammar, ResourceTable keywords, zoCPType type) {
    grammar_.reset();
    RETURN_IF_FAILED(keywords_.init(keywords));
    if (grammar_.emplace(grammar, &keywords_, type).isCompiled()) {
        return Status::Ok;
    }
    grammar_.reset();
    keywords_ = {};
    return Status::Failed;
}

Status ZoParser::parse(std::string_view text, ReductionPtr& result, zoCPType type) {
    if (!grammar_) {
        result.reset();
        return Status::Failed;
    }
    ZoLexer lexer(text, type, &keywords_);
    lexer.setLiteralQuoteChars(quoteChars_[0], quoteChars_[1], quoteChars_[2]);
    RETURN_IF_FAILED(lexer.setValidChars(validFirstChars_, validMiddleChars_, validChars_));
    return catchOutOfMemory([&] { return Run(*this, lexer, *grammar_->getParseTable()).parse(result); });
}

ReductionPtr ZoParser::ReductProc(std::int16_t productionNumber, ReductionPtr firstChild) {
    auto node = std::make_unique<ZoReduction>(productionNumber);
    node->addChild(std::move(firstChild));
    return node;
}

bool ZoParser::FailProc(Lexeme, std::int16_t, std::string_view, std::span<const ZoStateTransition>) {
    return true;
}

bool ZoParser::parseFailed(Lexeme token, std::span<const ZoParseStackNode> open,
                           std::span<const ZoStateTransition> expected) {
    return std::any_of(open.begin(), open.end(), [&](const ZoParseStackNode& node) {
        return FailProc(token, node.productionNumber, grammar_->numberToName(node.productionNumber), expected);
    });
}

} // namespace vantorel
