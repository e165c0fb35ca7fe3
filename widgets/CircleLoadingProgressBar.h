#pragma once
// CircleLoadingProgressBar: a strip of an older connect screen with a turning
// picture (":/res/loader.gif") beside a bold white "Loading..." text, both
// centred. The text shows also when the picture cannot be loaded. Nothing in
// the program builds one (the current screens use DialogLoading).

#include <QWidget>

class QLabel;
class QMovie;

class CircleLoadingProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit CircleLoadingProgressBar(QWidget *parent = nullptr);
    ~CircleLoadingProgressBar() override;

    void setText(const QString &text);

private:
    QLabel *pictureLabel;
    QLabel *textLabel;
    QMovie *movie;
};
