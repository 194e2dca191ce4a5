#pragma once
// Finds the filter scripts under the filters folder and registers each under the name its
// script declares.

#include <QFileInfo>
#include <QMap>
#include <QObject>
#include <QString>

class NXFiltersAndEffectsModule;

class NXFilterLoader : public QObject {
    Q_OBJECT
public:
    explicit NXFilterLoader(NXFiltersAndEffectsModule* module);
    ~NXFilterLoader() override;

    // Walks the filters folder at any depth and evaluates every "js" file once.
    void loadValidFilters();
    QMap<QString, QFileInfo> getFilterMap() const { return m_filterMap; }
    // The file registered under exactly name, or an empty QFileInfo.
    QFileInfo getScriptFileFor(const QString& name) const;

    // Scrambled form of text, which is also the plain form of scrambled text: each character's
    // Latin-1 value (0 when it has none) xor the script key.
    static QString encryptDecrypt(const QString& text);

private:
    QMap<QString, QFileInfo> m_filterMap;
    NXFiltersAndEffectsModule* m_module;
};
