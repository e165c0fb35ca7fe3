<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>messageBox</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>str_version</source>
        <translation>Wersja: </translation>
    </message>
    <message>
        <source>str_copyright</source>
        <translation>Copyright © %1. Wszelkie prawa zastrzeżone.</translation>
    </message>
    <message>
        <source>str_company_website</source>
        <translation>Strona internetowa: </translation>
    </message>
    <message>
        <source>str_ok</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>PassWorddialog</name>
    <message>
        <source>Dialog</source>
        <translation>Vimbly</translation>
    </message>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>str_loard...</source>
        <translation>Weryfikacja...</translation>
    </message>
    <message>
        <source>str_input_password</source>
        <translation>Wprowadź hasło</translation>
    </message>
    <message>
        <source>str_password_erro</source>
        <translation>Błędne hasło!</translation>
    </message>
</context>
<context>
    <name>DialogInstallDriver</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>install_driver</source>
        <translation>Przy pierwszym uruchomieniu Nortavia musi zainstalować sterownik, w przeciwnym razie wirtualny ekran rozszerzony nie będzie dostępny.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Zainstaluj</translation>
    </message>
</context>
<context>
    <name>DialogChangeName</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nazwa</translation>
    </message>
    <message>
        <source>name show server</source>
        <translation>Twoja nazwa będzie widoczna na odbiorniku</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Pole nie może być puste!</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>DialogLoading</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Connectting</source>
        <translation>Łączenie...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>Sprawdzanie aktualizacji...</translation>
    </message>
</context>
<context>
    <name>DialogPassword</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Pole nie może być puste!</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>loading</source>
        <translation>Ładowanie...</translation>
    </message>
    <message>
        <source>keep_same_network</source>
        <translation>Nieprawidłowe dane lub brak połączenia z tą samą siecią</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Wpisz ponownie</translation>
    </message>
    <message>
        <source>please_retry</source>
        <translation>Spróbuj wpisać ponownie</translation>
    </message>
    <message>
        <source>input password</source>
        <translation>Wpisz hasło</translation>
    </message>
    <message>
        <source>input %1 password</source>
        <translation>Wpisz hasło do %1</translation>
    </message>
</context>
<context>
    <name>DialogPublic</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Deny</source>
        <translation>Odrzuć</translation>
    </message>
    <message>
        <source>Accpet</source>
        <translation>Akceptuj</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>DialogReconnect</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>ReconnectingTip01</source>
        <translation>Błąd sieci! Ponowne łączenie: %1 (łącznie: %2)</translation>
    </message>
</context>
<context>
    <name>DialogAbout</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>About</source>
        <translation>O programie</translation>
    </message>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>update</source>
        <translation>Sprawdź aktualizacje</translation>
    </message>
    <message>
        <source>policy</source>
        <translation>Polityka prywatności</translation>
    </message>
    <message>
        <source>protocol</source>
        <translation>Umowa o świadczenie usług</translation>
    </message>
    <message>
        <source>Ver:%1</source>
        <translation>Wersja %1</translation>
    </message>
</context>
<context>
    <name>DialogShortcut</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Shortcut Keys</source>
        <translation>Skróty klawiszowe</translation>
    </message>
    <message>
        <source>start_stop_share</source>
        <translation>Rozpocznij/zatrzymaj udostępnianie</translation>
    </message>
    <message>
        <source>pause_resume</source>
        <translation>Wstrzymaj/wznów udostępnianie</translation>
    </message>
    <message>
        <source>keep_mute</source>
        <translation>Wycisz</translation>
    </message>
    <message>
        <source>ctr+e</source>
        <translation>Ctrl+E</translation>
    </message>
    <message>
        <source>toDefault</source>
        <translation>Przywróć domyślne</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>Brak</translation>
    </message>
    <message>
        <source>On a Wayland desktop the hot keys work only while a window of this program is active.</source>
        <translation>Na pulpicie Wayland skróty klawiszowe działają tylko wtedy, gdy aktywne jest okno tego programu.</translation>
    </message>
</context>
<context>
    <name>DialogGetShorCut</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>please input shortcut </source>
        <translation>Naciśnij skrót klawiszowy</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>Brak</translation>
    </message>
</context>
<context>
    <name>DialogCheckPort</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>str_close_server</source>
        <translation>Błąd! Port jest zajęty. Zamknij odbiornik VimblyPro</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>check portting</source>
        <translation>Oczekiwanie na zwolnienie portu...</translation>
    </message>
</context>
<context>
    <name>DialogSaveFile</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>Odbiornik chce wysłać Ci plik</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>save</source>
        <translation>Zapisz</translation>
    </message>
    <message>
        <source>server %1,send file %2</source>
        <translation>Odbiornik %1 chce wysłać Ci plik: %2</translation>
    </message>
</context>
</TS>
