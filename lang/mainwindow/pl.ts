<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>VimblyClientMain</name>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Connect_to</source>
        <translation>Połączono z:</translation>
    </message>
    <message>
        <source>0.0.0.0</source>
        <translation>0.0.0.0</translation>
    </message>
    <message>
        <source>fullscreen</source>
        <translation>Pełny ekran</translation>
    </message>
    <message>
        <source>shortcut</source>
        <translation>Skrót</translation>
    </message>
    <message>
        <source>dirsconnect</source>
        <translation>Rozłącz</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>Gotowe do udostępniania</translation>
    </message>
    <message>
        <source>share</source>
        <translation>Udostępnij ekran</translation>
    </message>
    <message>
        <source>tv_mirror</source>
        <translation>VU Rodave</translation>
    </message>
    <message>
        <source>source</source>
        <translation>Źródło: </translation>
    </message>
    <message>
        <source>str_loading</source>
        <translation>Łączenie…</translation>
    </message>
    <message>
        <source>camera is disable</source>
        <translation>Nie znaleziono kamery</translation>
    </message>
    <message>
        <source>stop cast (%1)</source>
        <translation>Zatrzymaj udostępnianie (%1)</translation>
    </message>
    <message>
        <source>Connectting</source>
        <translation>Łączenie...</translation>
    </message>
    <message>
        <source>connect time out!!</source>
        <translation>Przekroczono czas połączenia!</translation>
    </message>
    <message>
        <source>Input limit reached.</source>
        <translation>Osiągnięto limit prób. Spróbuj ponownie za 1 minutę.</translation>
    </message>
    <message>
        <source>current network is Ethernet</source>
        <translation>Sieć: &lt;Ethernet&gt;</translation>
    </message>
    <message>
        <source>current network %1</source>
        <translation>Sieć: %1</translation>
    </message>
    <message>
        <source>Add a shortcut to the desktop for %1</source>
        <translation>Utwórz skrót na pulpicie do %1</translation>
    </message>
    <message>
        <source>network error</source>
        <translation>Błąd sieci! Sprawdź połączenie sieciowe</translation>
    </message>
    <message>
        <source>Please stop VU Rodave first!</source>
        <translation>Najpierw zatrzymaj VU Rodave!</translation>
    </message>
    <message>
        <source>quanxian</source>
        <translation>Uprawnienie</translation>
    </message>
    <message>
        <source>Server has disabled this feature!</source>
        <translation>Odbiornik wyłączył tę funkcję!</translation>
    </message>
    <message>
        <source>casting</source>
        <translation>Udostępnianie</translation>
    </message>
    <message>
        <source>pause cast (%1)</source>
        <translation>Wstrzymaj udostępnianie (%1)</translation>
    </message>
    <message>
        <source>str_help</source>
        <translation>Ustawienia</translation>
    </message>
    <message>
        <source>device_name</source>
        <translation>Nazwa</translation>
    </message>
    <message>
        <source>str_InviteCast</source>
        <translation>Zaproszenie do dublowania</translation>
    </message>
    <message>
        <source>shortCut</source>
        <translation>Skróty klawiszowe</translation>
    </message>
    <message>
        <source>str_virtual_sound</source>
        <translation>Raru Davuz</translation>
    </message>
    <message>
        <source>Encode</source>
        <translation>Tryb kodowania</translation>
    </message>
    <message>
        <source>GetLog</source>
        <translation>Pobierz dzienniki</translation>
    </message>
    <message>
        <source>about</source>
        <translation>O programie</translation>
    </message>
    <message>
        <source>Auto Accept</source>
        <translation>Akceptuj automatycznie</translation>
    </message>
    <message>
        <source>need Auth</source>
        <translation>Powiadom mnie</translation>
    </message>
    <message>
        <source>software Encode</source>
        <translation>Kodowanie programowe</translation>
    </message>
    <message>
        <source>hardware Encode</source>
        <translation>Kodowanie sprzętowe</translation>
    </message>
    <message>
        <source>share screen</source>
        <translation>Udostępnij cały ekran</translation>
    </message>
    <message>
        <source>share appliction</source>
        <translation>Udostępnij okno aplikacji</translation>
    </message>
    <message>
        <source>share extend</source>
        <translation>Udostępnij ekran rozszerzony</translation>
    </message>
    <message>
        <source>open</source>
        <translation>Otwórz</translation>
    </message>
    <message>
        <source>exit</source>
        <translation>Zakończ</translation>
    </message>
    <message>
        <source>Nortavia</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>The current version is the latest version</source>
        <translation>To jest najnowsza wersja</translation>
    </message>
    <message>
        <source>The current update is network error!</source>
        <translation>Nie udało się połączyć z serwerem! Sprawdź sieć i spróbuj ponownie</translation>
    </message>
    <message>
        <source>create %1 shortcut success</source>
        <translation>Skrót do %1 został utworzony na pulpicie.</translation>
    </message>
    <message>
        <source>create shortcut fail</source>
        <translation>Nie udało się utworzyć skrótu!</translation>
    </message>
    <message>
        <source>resume cast (%1)</source>
        <translation>Wznów udostępnianie (%1)</translation>
    </message>
    <message>
        <source>has stop mirror</source>
        <translation>Wstrzymano</translation>
    </message>
    <message>
        <source>request cast</source>
        <translation>Prośba o udostępnienie ekranu</translation>
    </message>
    <message>
        <source>request mirror</source>
        <translation>Prośba o VU Rodave</translation>
    </message>
    <message>
        <source>Waiting for cast permission...</source>
        <translation>Oczekiwanie na zgodę…</translation>
    </message>
    <message>
        <source>cast result</source>
        <translation>Wynik prośby</translation>
    </message>
    <message>
        <source>receive file</source>
        <translation>Odbiór pliku</translation>
    </message>
    <message>
        <source>No room for the file!</source>
        <translation>Za mało wolnego miejsca na dysku na ten plik!</translation>
    </message>
    <message>
        <source>Request is refused!</source>
        <translation>Prośba została odrzucona!</translation>
    </message>
    <message>
        <source>Request timeout!</source>
        <translation>Upłynął czas oczekiwania na odpowiedź!</translation>
    </message>
    <message>
        <source>invite cast</source>
        <translation>Zaproszenie do udostępnienia ekranu</translation>
    </message>
    <message>
        <source>%1,invite cast</source>
        <translation>%1 zaprasza Cię do udostępnienia ekranu</translation>
    </message>
    <message>
        <source>restore</source>
        <translation>Przywróć</translation>
    </message>
    <message>
        <source>openfile</source>
        <translation>Wyślij plik</translation>
    </message>
    <message>
        <source>This desktop takes no mouse, keys or touches from the receiver.</source>
        <translation>Ten pulpit nie przyjmuje myszy, klawiszy ani dotyku z odbiornika.</translation>
    </message>
    <message>
        <source>Screen record of the Receiver is occupied</source>
        <translation>Zasoby kodowania odbiornika są zajęte. Uruchom VU Rodave ponownie!</translation>
    </message>
    <message>
        <source>camera open fail</source>
        <translation>Nie udało się utworzyć kamery VEZE</translation>
    </message>
    <message>
        <source>The desktop did not let the screen be shared.</source>
        <translation>Pulpit nie pozwolił udostępnić ekranu.</translation>
    </message>
    <message>
        <source>This desktop adds no extended screen: the whole screen is shared.</source>
        <translation>Ten pulpit nie dodaje ekranu rozszerzonego: udostępniany jest cały ekran.</translation>
    </message>
</context>
<context>
    <name>DevicesWidget</name>
    <message>
        <source>History</source>
        <translation>Historia urządzeń</translation>
    </message>
    <message>
        <source>str_devices_list</source>
        <translation>Lista urządzeń</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Pole nie może być puste!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Wpisz IP lub kod PIN</translation>
    </message>
</context>
<context>
    <name>DevieceNotFoundWidget</name>
    <message>
        <source>History</source>
        <translation>Historia urządzeń</translation>
    </message>
    <message>
        <source>str_connect_same_net</source>
        <translation>Upewnij się, że jesteś w tej samej sieci co odbiornik</translation>
    </message>
    <message>
        <source>Screening guide</source>
        <translation>Przewodnik</translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation>Pole nie może być puste!</translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation>Wpisz IP lub kod PIN</translation>
    </message>
</context>
<context>
    <name>HistoryWidget</name>
    <message>
        <source>empty history</source>
        <translation>Nie znaleziono urządzeń</translation>
    </message>
</context>
<context>
    <name>VimblyDeviceItemWidget</name>
    <message>
        <source>connect</source>
        <translation>Połącz</translation>
    </message>
</context>
</TS>
