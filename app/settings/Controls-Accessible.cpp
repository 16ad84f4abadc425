// SPDX-License-Identifier: GPL-3.0-or-later
// The painted controls as assistive tools read them: a choice of several is a radio button,
// checked while it is the chosen one, and the stepper a spin box with a value.
#include "app/settings/Controls.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace tamsu::app::Controls {

namespace {

// Press and toggle both click the choice: it reports `chosen` and its owner checks it.
class ChoiceAccessible : public QAccessibleWidget {
public:
    explicit ChoiceAccessible(Choice* choice)
        : QAccessibleWidget(choice, QAccessible::RadioButton)
    {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        return t == QAccessible::Name && text.isEmpty() ? button()->text() : text;
    }

    QStringList actionNames() const override { return {pressAction(), toggleAction()}; }

    void doAction(const QString& name) override
    {
        if (name == pressAction() || name == toggleAction()) {
            button()->click();
        }
    }

private:
    Choice* button() const { return static_cast<Choice*>(widget()); }
};

class StepperAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit StepperAccessible(Stepper* stepper, int low, int high)
        : QAccessibleWidget(stepper, QAccessible::SpinBox)
        , low(low)
        , high(high)
    {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                : QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? QString::number(stepper()->value())
                                       : QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return stepper()->value(); }

    // A tool sets a value as the buttons would step to it: inside the range, as `stepped`.
    void setCurrentValue(const QVariant& value) override
    {
        const int v = value.toInt();
        if (v >= low && v <= high && v != stepper()->value()) {
            Q_EMIT stepper()->stepped(v);
        }
    }

    QVariant maximumValue() const override { return high; }

    QVariant minimumValue() const override { return low; }

    QVariant minimumStepSize() const override { return 1; }

private:
    Stepper* stepper() const { return static_cast<Stepper*>(widget()); }

    int low, high;
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (className == QLatin1String(Choice::staticMetaObject.className())) {
        if (auto* choice = qobject_cast<Choice*>(object)) {
            return new ChoiceAccessible(choice);
        }
    }
    if (className == QLatin1String(Stepper::staticMetaObject.className())) {
        if (auto* stepper = qobject_cast<Stepper*>(object)) {
            return new StepperAccessible(stepper, stepper->minimum(), stepper->maximum());
        }
    }
    return nullptr;
}

} // namespace

void installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace tamsu::app::Controls
