// SPDX-License-Identifier: MIT
#include "app/accessibility.h"

#include "level/level.h"

#include <QAccessibleObject>
#include <QAccessibleValueInterface>
#include <QGuiApplication>
#include <QAccessibleWidget>
#include <QHash>
#include <QSlider>

namespace {

// Gives Qt accessible objects for the application and for sliders registered with a pair of
// callbacks. Registration stores the callbacks in a table keyed by object pointer; when Qt asks
// the factory about an object, the factory looks it up there and builds an interface holding its
// own copy of them. A tool's reads and writes then go through the callbacks, not through the
// slider's integer value. The entry leaves the table when the slider is destroyed.
struct LevelAccess {
    std::function<double()> level;
    std::function<void(double)> set_level;
};

// The sliders that show a level; one per window, gone with it.
QHash<QObject*, LevelAccess>& level_sliders()
{
    static QHash<QObject*, LevelAccess> sliders;
    return sliders;
}

class LevelSliderInterface : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    LevelSliderInterface(QSlider* scale, LevelAccess access_to_level)
        : QAccessibleWidget(scale, QAccessible::Slider), access(std::move(access_to_level))
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the value interface is a second base class at its own address, so a
        // plain `this` passed as void* would point at the wrong base.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::fromStdString(tavro::percent_label(access.level()));
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return access.level(); }
    void setCurrentValue(const QVariant& value) override
    {
        bool is_number = false;
        const double percent = value.toDouble(&is_number);
        if (is_number)
            access.set_level(percent);
    }
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 1.0; }

private:
    LevelAccess access;
};

class ApplicationInterface : public QAccessibleApplication {
public:
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return QGuiApplication::applicationDisplayName();
        return QAccessibleApplication::text(t);
    }
};

QAccessibleInterface* interface_factory(const QString&, QObject* object)
{
    // The null test keeps a null object from matching a null instance() when no application
    // exists. Returning null further down tells Qt to ask elsewhere.
    if (object && object == QCoreApplication::instance())
        return new ApplicationInterface;
    const auto found = level_sliders().constFind(object);
    if (found == level_sliders().constEnd())
        return nullptr;
    return new LevelSliderInterface(static_cast<QSlider*>(object), *found);
}

}  // namespace

void install_accessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(interface_factory);
        return true;
    }();
    (void)installed;
}

void install_level_accessibility(QSlider* scale, std::function<double()> level,
                                 std::function<void(double)> set_level)
{
    install_accessibility();
    // Stored before the query below, because that query can call the factory, which must find the
    // slider here.
    level_sliders().insert(scale, {std::move(level), std::move(set_level)});
    // With assistive tools on, Qt made the slider's interface while the
    // slider was being built, before it was known here, and keeps it. That
    // one is Qt's own (hundredths of a percent): drop it for ours.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(scale);
    if (made && !dynamic_cast<LevelSliderInterface*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    // The pointer serves only as a key here, as the slider part is already destroyed. Without the
    // removal, a later object at the same address would be taken for this slider.
    QObject::connect(scale, &QObject::destroyed, [](QObject* gone) { level_sliders().remove(gone); });
}
