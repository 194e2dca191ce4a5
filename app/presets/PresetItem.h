#pragma once
// One preset: its descriptive attributes and its parameter values, and at the same time a row
// of the preset panel's list.

#include <QListWidgetItem>
#include <QMap>
#include <QString>
#include <QXmlStreamAttributes>

#include "NXFilterParams.h"
#include "nxhostrecords.h"

class NxSavePresetDialog;
class QListWidget;
class QPixmap;
class QXmlStreamWriter;

// Value text of one parameter in a preset file: a slider's value times 1000 cut toward zero,
// a list's choice, "RGB(r, g, b)", "POS(x, y)", or empty for any other kind.
QString nxPresetValueText(const NXFilterParamDetails& param);

// The parameter name under which a centre's earlier point is kept. A filter that reads two
// points (a dual focus) keeps the newest in the centre's own attribute, where a reader of one
// point finds it, and the one before in an attribute of this name, which such a reader passes
// over as a parameter the filter does not have.
QString nxEarlierPointName(const QString& centreName);

class PresetItem : public QListWidgetItem {
public:
    enum { PresetItemType = 32 };

    PresetItem(QListWidget* list, int type);
    ~PresetItem() override;

    void setParams(const piParam* params);
    void setParamsMap(QMap<QString, NXFilterParamGroup*> groups);
    void setDataFromDlg(const NxSavePresetDialog* dialog);

    void writeAttributesNew(QXmlStreamWriter* writer);
    void readAttributesNew(const QXmlStreamAttributes& attributes);
    void writeParameters(QXmlStreamWriter* writer);
    void writeParameterGroup(QXmlStreamWriter* writer, const QString& groupKey,
                             const NXFilterParamGroup* group);
    void readParameters(const QXmlStreamAttributes& attributes);
    void readParametersNew(const QXmlStreamAttributes& attributes);

    // Kept for older callers; they take their arguments and do nothing.
    void readAttributes(const QXmlStreamAttributes& attributes);
    void writeAttributes(QXmlStreamWriter* writer);
    void readAttributesOld(const QXmlStreamAttributes& attributes);
    void readAndConvertParameters(const QXmlStreamAttributes& attributes, int version);

    piParam m_params;
    QPixmap* m_thumbnail_p = nullptr;
    QString m_name;
    QString m_author;
    QString m_authorId;
    QString m_webUrl;
    QString m_description;
    qint32 m_seqNum = 0;
    bool m_modifiable = false;
    QString m_thumbUrl;
    QString m_creationDate;
    QString m_goodFor;
    QString m_alsoGoodFor;
    qint32 m_myRating = 0;
    qint32 m_sharedRating = 0;
    QString m_category;
    QString m_filePath;
    QString m_filterName;
    QMap<QString, NXFilterParamGroup*> m_paramGroups;
    // What a centre parameter stores when the groups are written: the points the filter reads,
    // newest first, as the window gives them; empty, the parameter's own point.
    QStringList m_focusPoints;
    QMap<QString, QMap<QString, QString>> m_paramValues;
    // Which preset of its file this is, counted from 0 in document order; -1 when unknown.
    int m_fileIndex = -1;
};

// The user-community site's base address; an author's page is this, the id and "/".
extern const char* const kNxCommunityBaseUrl;
